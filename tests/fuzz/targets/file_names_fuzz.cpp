// Names of files a user picks or a server sends: the name kept for an
// upload or a download never holds a folder of its own.
#include "fuzz_target.h"

#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

TISKREL_FUZZ_TARGET(file_names)
{
    const QString path = QString::fromUtf8(fuzzBytes(data, size));
    const QString base = url::baseName(path);
    fuzzCheck(!base.contains(u'/') && !base.contains(u'\\'), "a base name has no separator");
    const QString safe = url::sanitizeFileName(path);
    fuzzCheck(!safe.isEmpty(), "a safe name is never empty");
    fuzzCheck(!safe.contains(u'/') && !safe.contains(u'\\') && !safe.contains(QChar(0)), "a safe name has no separator");
    fuzzCheck(safe != QLatin1String(".") && safe != QLatin1String(".."), "a safe name is not a folder");
    try {
        const QString segment = url::segment(path);
        fuzzCheck(!segment.contains(u'/') && segment != QLatin1String("..") && segment != QLatin1String("."),
                  "an identifier stays one segment of a path");
    } catch (const Exception&) {
    }
    (void)url::encodeFormValue(path);
    (void)url::isWebAddress(QUrl(path));
    return 0;
}
