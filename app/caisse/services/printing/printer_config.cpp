/*
 * Reads and writes the till's printer settings as JSON, the label printer nested under "labels".
 * The fallbacks for missing members repeat the defaults of the structs, so the two must change
 * together. Keys must also match between fromJson and toJson, or a saved setting comes back as its
 * default.
 */
#include "caisse/services/printing/printer_config.h"

#include "caisse/services/json_fields.h"

using namespace caisse_json;

LabelPrinterConfig LabelPrinterConfig::fromJson(const Json& object)
{
    requireObject(object, "labels");
    LabelPrinterConfig read;
    read.enabled = optionalBool(object, "enabled").value_or(false);
    read.host = optionalText(object, "host").value_or(QString());
    // Label numbers are cut to whole ones, so a width of 50.8 reads as 50; the receipt printer's
    // numbers below are read strictly.
    read.port = optionalTruncated(object, "port").value_or(9100);
    read.widthMm = optionalTruncated(object, "width_mm").value_or(50);
    read.heightMm = optionalTruncated(object, "height_mm").value_or(25);
    read.copies = optionalTruncated(object, "copies").value_or(1);
    return read;
}

Json LabelPrinterConfig::toJson() const
{
    return Json{{"enabled", enabled}, {"host", json::str(host)}, {"port", port},
                {"width_mm", widthMm}, {"height_mm", heightMm}, {"copies", copies}};
}

PrinterConfig PrinterConfig::fromJson(const Json& object)
{
    requireObject(object, "caisse_printer");
    PrinterConfig read;
    const std::optional<qint64> kind = optionalInteger(object, "kind");
    // 1 is the index of networkEscpos, and toJson writes that index: reordering the enum would
    // change the meaning of stored settings.
    read.kind = kind && *kind == 1 ? PrinterKind::networkEscpos : PrinterKind::none;
    read.host = optionalText(object, "host").value_or(QString());
    read.port = optionalInteger(object, "port").value_or(9100);
    read.paperMm = optionalInteger(object, "paper_mm").value_or(80);
    read.openDrawerOnCash = optionalBool(object, "open_drawer_on_cash").value_or(true);
    read.labels = LabelPrinterConfig::fromJson(optionalObject(object, "labels"));
    return read;
}

Json PrinterConfig::toJson() const
{
    return Json{{"kind", int(kind)},        {"host", json::str(host)},
                {"port", port},             {"paper_mm", paperMm},
                {"open_drawer_on_cash", openDrawerOnCash}, {"labels", labels.toJson()}};
}
