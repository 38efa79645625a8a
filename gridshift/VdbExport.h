// SPDX-License-Identifier: Apache-2.0
/// @file gridshift/VdbExport.h
/// @brief Writing one frame as an OpenVDB file.
///
/// The converter includes only this header; it carries nothing of OpenVDB, so
/// its users compile quickly. The grid-level functions are in VdbGrids.h.
#pragma once

#include "platform/FileSet.h"

class IUlv;

namespace gridshift {

/// The results of writeVdbFile and buildVdbGrids.
enum VdbExportStatus : int {
    kVdbExportOk = 0,               ///< the file was written
    kVdbExportChannelFailed = 1,    ///< a channel the frame reports cannot be produced
    kVdbExportWriteFailed = 2,      ///< the file could not be written
    kVdbExportFolderNotSynced = 3,  ///< the file is in place, but its folder
                                    ///< failed to sync after the rename
    kVdbExportNameMoved = 4,        ///< the file was written and synced, but
                                    ///< the name no longer led to it then
};

/// Writes the frame's smoke, temperature and fuel channels and its complete
/// velocity and colour trios as float grids into one OpenVDB file, with the
/// frame's index-to-world transform and the file metadata "TarvelVDBVer"
/// (Int32 0). The file is written beside the destination under a name of
/// its own and renamed over it once complete, so the destination holds the
/// complete new file or, after any failure, what it held before (nothing is
/// left behind). A replaced file's permission bits, and its owner and group
/// where the process may set them, stay; a symbolic link to the destination
/// stays and the file it leads to is written. A destination with more than
/// one hard link, or in a folder where the process may not create (or
/// replace) a file, an append-only one included, is written in place, and
/// cut to length 0 when that fails; a device is written in place, a named
/// pipe or a socket refused. A new name in an append-only folder is given
/// to the file only once it is complete. A
/// destination the process may not write is left as it is. One to be
/// written in place that another program holds a lock on (fcntl or flock)
/// is waited for at most platform::lockWaitTimes().limit (60 s), and named
/// on standard error once the wait lasts and when it is given up (the frame
/// then fails, the file left as it was); where the holder changed any part
/// of the name meanwhile, so that it no longer leads to the locked file, the
/// name is walked and chosen for again (platform::FileRewrite::open); one
/// that the holder made read-only meanwhile is refused. Once written, the
/// name is walked once more and must still lead to the file written.
/// @param path  destination file name (not null), as given; no folder is made
/// @param frame the frame, read only through IUlv (not null)
/// @return kVdbExportOk; kVdbExportChannelFailed when a reported channel
///         yields no data (no file is touched); kVdbExportWriteFailed when
///         the frame transform cannot be inverted or OpenVDB rejects it (no
///         file is touched), when the file cannot be opened, or written in
///         full (a full disk, a file size limit), or when a seek or a
///         position query fails while it is written, or when OpenVDB fails
///         in any other way, an allocation failure included;
///         kVdbExportFolderNotSynced when the complete file was renamed
///         into place but its folder then failed to sync, so that the name
///         may not survive a crash of the system; kVdbExportNameMoved when
///         the complete file was written and synced but the name, walked
///         once more, led elsewhere (changed during the write: nothing under
///         it is touched). Nothing is thrown.
int writeVdbFile(const char* path, IUlv* frame);

/// writeVdbFile that never writes a file of `sources` (the run's source
/// files, by the place of their names and by their files): a destination
/// that leads to one (platform::FileSet::reaches), by its name, a symbolic
/// link or as another hard link of it, is found on the walks that the write
/// makes and fails with kVdbExportWriteFailed, the file untouched.
int writeVdbFile(const char* path, IUlv* frame, const platform::FileSet& sources);

} // namespace gridshift
