// SPDX-License-Identifier: Apache-2.0
/// @file gridshift/ConverterTexts.cpp
/// @brief Banner, help and credits of the converter.
#include "gridshift/ConverterTexts.h"

#include "cache/SdkEntries.h"

namespace gridshift {

namespace {

// Scripts and users compare these lines, blanks at line ends included.
constexpr char kHelp[] =
    "-help :           Shows the help screen\n"
    "-credits :        Shows copyright notices for the gridshift and used libraries.\n"
    "-srcfile :        Input file(s) name or pattern. Use '##...#' as a frame number.\n"
    "-dstfile :        Output file(s) name or pattern. Use '##...#' as a frame number.\n"
    "-start/end :      Export range (inclusive) \n"
    "-silent :         Hide progress \n"
    "Example command line: \n"
    "gridshift -srcfile ND2_TarvelFire001_####.ulv -dstfile outFile_####.vdb -start 0 -end 10\n";

// Printed whole by printCredits; unlike the help, it has no banner line before it, and each
// library line names that library's licence.
constexpr char kCredits[] =
    "gridshift: converts cache frames to OpenVDB files.\n"
    "  Copyright the trx authors. Licensed under the Apache License, Version 2.0.\n"
    "\n"
    "It uses these libraries, each under its own licence:\n"
    "  zlib: Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler (zlib licence).\n"
    "  Boost: distributed under the Boost Software License, Version 1.0.\n"
    "  OpenVDB: Copyright (c) 2012 DreamWorks Animation LLC and the contributors to the\n"
    "    OpenVDB project (Mozilla Public License 2.0).\n"
    "  oneTBB: Copyright (c) 2005-2021 Intel Corporation (Apache License, Version 2.0).\n"
    "  c-blosc: Copyright (c) 2009-2018 Francesc Alted and the Blosc Development Team\n"
    "    (BSD 3-clause licence).\n"
    "  Imath: Copyright Contributors to the OpenEXR Project (BSD 3-clause licence).\n";

} // namespace

// runConverter calls this for each "-help" and also when argv holds only the program name, so a
// run without options prints it once.
void printBannerAndHelp(std::FILE* out)
{
    // The SDK's version number is printed in hexadecimal ahead of the help lines; nothing here
    // flushes out.
    std::fprintf(out, "Cache conversion tool (Tarvel SDK version 0x%x)\n", TarvelSDKGetVersionNumber());
    // fputs adds no newline, so kHelp's last line ends with its own.
    std::fputs(kHelp, out);
}

// Called once for each "-credits" on the command line, in order with any help texts.
void printCredits(std::FILE* out)
{
    std::fputs(kCredits, out);
}

} // namespace gridshift
