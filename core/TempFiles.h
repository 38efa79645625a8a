// SPDX-License-Identifier: Apache-2.0
/// @file core/TempFiles.h
/// @brief The temporary folder and new temporary files with random names.
#pragma once

#include "core/CharString.h"

namespace KUtils {

/// The temporary folder (TMPDIR, else "/tmp") in UTF-8 with a trailing '/'.
/// Filled once per module, safely also when the first calls come from
/// several threads at once; every call returns the same pointer. "/tmp/"
/// when the folder's name has 1040 bytes or more.
const char* tempFolder();

/// Creates a new empty file (mode 0600) named prefix + seven random
/// characters of "a-z0-9" + suffix (null prefix or suffix: empty) and puts
/// its name into out. Names that exist are skipped, up to 280000 tries; any
/// other failure ends the search at once. out is the null handle when no
/// file was created.
void uniqueTempFile(CharString& out, const char* prefix, const char* suffix);

} // namespace KUtils
