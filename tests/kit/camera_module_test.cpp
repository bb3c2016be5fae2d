// The camera module, loaded from the data folder as the program loads it,
// makes readers; without a camera a reader has no picture and says so.
#include "core/widgets/camera_barcode_reader.h"
#include "support/widget_kit.h"

#include <QCoreApplication>
#include <QLibrary>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

TEST(CameraModuleTest, makesReadersThatReportAMissingCamera)
{
    QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/data/") + QLatin1String(kCameraModuleName));
    ASSERT_TRUE(module.load()) << module.errorString().toStdString();
    const auto factory = reinterpret_cast<CameraBarcodeReaderFactory>(module.resolve(kCameraModuleEntry));
    ASSERT_TRUE(factory);

    const QList<BarcodeFormat> formats{BarcodeFormat::ean13, BarcodeFormat::qrCode};
    std::unique_ptr<CameraBarcodeReader> reader(factory(&formats));
    ASSERT_TRUE(reader);
    std::optional<CameraBarcodeReader::Failure> failure;
    reader->onFailed = [&failure](CameraBarcodeReader::Failure reported) { failure = reported; };
    EXPECT_EQ(reader->viewfinder(), nullptr);
    reader->start();
    ASSERT_TRUE(kit::waitUntil([&failure] { return failure.has_value(); }));
    EXPECT_EQ(*failure, CameraBarcodeReader::Failure::noCamera);
    reader->stop();
}

// The still picture's own entry point: without a camera the reader has none,
// and a photo asked for gives nothing, as a cancel does, without a dialog.
#include "core/widgets/camera_still_reader.h"
#include "core/widgets/still_photo.h"

#include <QWidget>

TEST(CameraModuleTest, aStillPhotoWithoutACameraIsACancel)
{
    QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/data/") + QLatin1String(kCameraModuleName));
    ASSERT_TRUE(module.load()) << module.errorString().toStdString();
    const auto factory = reinterpret_cast<CameraStillReaderFactory>(module.resolve(kCameraStillEntry));
    ASSERT_TRUE(factory);
    std::unique_ptr<CameraStillReader> reader(factory(int(CameraFacing::front)));
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->hasCamera());
    EXPECT_EQ(reader->viewfinder(), nullptr);
    std::optional<CameraStillReader::Failure> failure;
    reader->onFailed = [&failure](CameraStillReader::Failure reported) { failure = reported; };
    reader->start();
    ASSERT_TRUE(kit::waitUntil([&failure] { return failure.has_value(); }));
    EXPECT_EQ(*failure, CameraStillReader::Failure::noCamera);

    QWidget host;
    host.resize(600, 400);
    host.show();
    EXPECT_EQ(kit::await(StillPhoto::take(&host, StillPhotoRequest{})), std::nullopt);
    EXPECT_FALSE(kit::byKey(&host, QStringLiteral("still-photo-dialog"), true));
}
