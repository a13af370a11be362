#pragma once
// Why a page, a record or a track could not be had, as the windows say it in a tooltip.
#include <QString>

#include "http/Reason.h"
#include "service/PagesEnd.h"

namespace orvane {

QString ReasonText(const http::Reason& reason);

// Why a list of pages ended with a failure.
QString PagesFailureText(const PagesEnd& end);

}  // namespace orvane
