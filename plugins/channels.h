#pragma once

// Names shared by the platform plug-ins (host side) and the application's
// wrappers: one channel per plug-in, methods and arguments in CBOR maps.
namespace channels {

// Plug-in names, in the order the host registers them.
inline constexpr const char* kFileSelectorPlugin = "file_selector";
inline constexpr const char* kFirebaseCorePlugin = "firebase_core";
inline constexpr const char* kSecureStoragePlugin = "secure_storage";
inline constexpr const char* kGallerySaverPlugin = "gallery_saver";
inline constexpr const char* kGeolocationPlugin = "geolocation";
inline constexpr const char* kPrintingPlugin = "printing";
inline constexpr const char* kUrlLauncherPlugin = "url_launcher";
inline constexpr const char* kSharePlugin = "share";

// File dialogs. "openFile" {title, filters: [text], initialDirectory} -> path or null;
// "openFiles" {title, filters, initialDirectory} -> [path] (empty when cancelled);
// "getSavePath" {title, suggestedName, initialDirectory, filters} -> path or null.
inline constexpr const char* kFileSelector = "tiskrel/file_selector";
// Firebase core. "initializeApp" -> fails: the desktop build has no push configuration.
inline constexpr const char* kFirebaseCore = "tiskrel/firebase_core";
// Secure key-value storage. "read" {key} -> text or null; "write" {key, value}; "delete" {key}.
inline constexpr const char* kSecureStorage = "tiskrel/secure_storage";
// "saveImage" {bytes, name} -> saved path.
inline constexpr const char* kGallerySaver = "tiskrel/gallery_saver";
// "getCurrentPosition" {timeoutMs} -> {latitude, longitude, accuracy, timestamp (ms since epoch)}.
inline constexpr const char* kGeolocation = "tiskrel/geolocation";
// "printPdf" {bytes, name} -> true when sent to a printer, false when cancelled; "info" -> {canPrint}.
// A document made only once a printer is chosen: "openPrintJob" {name} -> a job number once the dialog
// is accepted, false when cancelled; then "printJob" {job, bytes} -> true, or "dropPrintJob" {job}.
inline constexpr const char* kPrinting = "tiskrel/printing";
// "launch" {url} -> true when opened; "canLaunch" {url} -> bool.
inline constexpr const char* kUrlLauncher = "tiskrel/url_launcher";
// "isAvailable" -> bool; "shareFiles" {paths, text} -> fails where there is no share sheet.
inline constexpr const char* kShare = "tiskrel/share";

} // namespace channels
