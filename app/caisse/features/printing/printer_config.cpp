/*
 * Reads label printer settings from a JSON object, checking first that it is one. A member that
 * yields no value takes the struct's own default: without "port", the port is 9100.
 */
#include "caisse/features/printing/printer_config.h"

#include "caisse/core/json_fields.h"

using namespace caisse_json;

LabelPrinterConfig LabelPrinterConfig::fromJson(const Json& object)
{
    requireObject(object, "labels");
    LabelPrinterConfig read;
    read.enabled = optionalBool(object, "enabled").value_or(false);
    read.host = optionalText(object, "host").value_or(QString());
    read.port = optionalTruncated(object, "port").value_or(9100);
    read.widthMm = optionalTruncated(object, "width_mm").value_or(50);
    read.heightMm = optionalTruncated(object, "height_mm").value_or(25);
    read.copies = optionalTruncated(object, "copies").value_or(1);
    return read;
}
