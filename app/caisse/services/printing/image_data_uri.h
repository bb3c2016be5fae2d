#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// A picture the server sent as "data:image/png;base64,..." (or jpeg), as PNG
// bytes of exactly width x height pixels: the picture fitted and centred on
// opaque white. None for anything that does not make such a picture; the
// work is bounded before any pixel is decoded.
std::optional<QByteArray> decodeImageDataUri(const std::optional<QString>& text, int height, int width);

// The decoded picture of a record, computed on first use and shared by the
// record's copies; a copy given another data URI decodes its own.
class DecodedPictureCache {
public:
    std::optional<QByteArray> get(const std::optional<QString>& dataUri, int height, int width) const;

private:
    struct State {
        bool done = false;
        std::optional<QString> source;
        std::optional<QByteArray> bytes;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};
