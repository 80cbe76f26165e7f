// Files of a bundle's Resources folder as paths, for the readers that take a path (property lists,
// images, fonts).
//
// Threads: any (plain functions of their arguments).
#pragma once
#include <CoreFoundation/CFBundle.h>

#include <string>

// The path of the bundle's resource `name`.`type`, or empty when the bundle is null or has none.
std::string QSDBundleResourcePath(CFBundleRef bundle, const std::string& name, const std::string& type);
// The path of the bundle's Resources folder, or empty for a null bundle.
std::string QSDBundleResourcesFolderPath(CFBundleRef bundle);
