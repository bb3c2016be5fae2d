/*
 * Turns a picked photo into JSON, leaving the MIME type out when it is unknown.
 */
#include "prevention/services/safety_photo.h"

Json SafetyPhoto::toJson() const
{
    Json photo = Json::object();
    photo["data"] = bytes.toBase64().toStdString();
    photo["filename"] = filename.toStdString();
    if (mimeType)
        photo["mime_type"] = mimeType->toStdString();
    return photo;
}
