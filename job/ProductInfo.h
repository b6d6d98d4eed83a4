#pragma once

// Who made this program and which release it is: written into every output file and shown in
// the About dialog.
namespace ProductInfo {

constexpr const char* kVendor = "Pelloria Labs";
constexpr const char* kEdition = "Ardentcast Home Edition";
constexpr const char* kVersion = "Version 2.2.2";
// The same release as a bare number, for --version and the package (the build reads it here).
constexpr const char* kVersionNumber = "2.2.2";
constexpr const char* kBuild = "Build 136";
constexpr const char* kBuildDate = "24 May 2007";

}  // namespace ProductInfo
