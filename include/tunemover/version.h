// The version of tunemover: the one place it is written. The build, the command line's
// -V and the pkg-config file take it from here.
#pragma once

#define TUNEMOVER_VERSION_MAJOR 1
#define TUNEMOVER_VERSION_MINOR 1
// "MAJOR.MINOR" with two digits of minor, as -V prints it.
#define TUNEMOVER_VERSION_STRING "1.01"
// One number for comparisons: MAJOR * 100 + MINOR.
#define TUNEMOVER_VERSION_NUMBER (TUNEMOVER_VERSION_MAJOR * 100 + TUNEMOVER_VERSION_MINOR)

// Marks what a program that links the library may call; everything else is hidden.
#ifndef TUNEMOVER_API
#define TUNEMOVER_API __attribute__((visibility("default")))
#endif

namespace tunemover {

// The version of the library linked, which may be newer than the header compiled against.
TUNEMOVER_API const char* version();

}  // namespace tunemover
