// SPDX-License-Identifier: Apache-2.0
/// @file cache/IUlv.h
/// @brief The frame and particle-group interfaces that hosts see.
///
/// Hosts of the loader SDK and the converter read frames only through these
/// two interfaces, so the order of their virtual operations is a binary
/// contract: never insert, remove or reorder one. The header includes nothing
/// of the library and may be included by hosts as it is.
#pragma once

#include <cstdint>

/// One particle group of a frame.
class ITarvelPrtGroup {
public:
    /// The group's name (never null).
    virtual const char* getName() = 0;
    /// The number of particles, 0 when the group has no positions.
    virtual int getNumParticles() = 0;
    /// Copies the words of one particle's channel to out (getChannelByteSize
    /// bytes). A null out is allowed: nothing is read or written. A channel
    /// is decoded on its first read. Failures:
    /// - stored bytes that do not decode fail that read and every later one
    ///   for the frame's life, on every thread, without being decoded again;
    ///   a velocity channel the group stores answers so too when the group
    ///   takes velocities from the grid (the grid stands in only for a
    ///   velocity the file does not store);
    /// - memory that could not be had for the decode fails that read only:
    ///   the stored bytes stay and a later read decodes them again.
    /// @return 1 on success, 0 when the channel or particle is absent, out
    ///         is null or the channel does not decode.
    virtual int getParticleChannel(int particle, int channel, float* out) = 0;
    /// 1 when the channel can be read, else 0 (also for an id outside 0 to
    /// 31); for a group whose velocities come from the grid, velocity (1) is
    /// the frame's hasChannel(4), whatever the group stores.
    virtual int hasChannel(int channel) = 0;
    /// Bytes per particle of the channel. The size, type and components of
    /// an id outside 0 to 31 are those of channels 18 to 31 (4 bytes, type 0,
    /// one component): a fixed table, not a sign that the channel exists.
    virtual int getChannelByteSize(int channel) = 0;
    /// The index of a particle with this ID, or -1.
    virtual int findParticleById(int64_t id) = 0;
    /// The channel's type code.
    virtual int getChannelType(int channel) = 0;
    /// The channel's number of components.
    virtual int getChannelComponents(int channel) = 0;
    virtual ~ITarvelPrtGroup() = default;
};

/// One loaded frame: up to 32 float grid channels on one regular grid, x
/// fastest (index = x + nx * (y + ny * z)), and named particle groups.
class IUlv {
public:
    /// The channel's nx * ny * nz floats, expanded on first request; null when
    /// the channel is absent or cannot be expanded. Failures:
    /// - a stored channel whose bytes do not decode (or would need more than
    ///   their size allows) stays null for the frame's life, without being
    ///   decoded again, and the log says "Invalid cache file!!!" once;
    /// - memory that could not be had, for the grid or for its decode (work
    ///   arrays, tables, the inflate of packed colour), fails that request
    ///   only: nothing is marked failed, the file is not called invalid and
    ///   a later request decodes the channel again.
    /// A stored speed (3) that does not decode gives the speed derived from
    /// velocities 4 to 6, as for a file that stores none; a stored colour (7
    /// to 9) that does not decode gives the colours unpacked from the packed
    /// colour (18) when the file stores one, and null otherwise.
    /// The pointer belongs to the frame and stays valid until the frame is
    /// deleted. Asking for the packed colour channel (18) makes channels 7 to
    /// 9 again in new storage; pointers handed out for them before stay
    /// readable until the frame is deleted.
    virtual float* getChannel(int channel) = 0;
    /// True when the channel is stored or can be derived; never expands.
    /// False for an id outside 0 to 31, as getChannel gives null for one.
    virtual bool hasChannel(int channel) = 0;
    /// Copies nx, ny, nz; does nothing when out is null.
    virtual void getResolution(int out[3]) = 0;
    /// Copies the 12 floats of the world-to-voxel transform: three rows of a
    /// 3x3 matrix, then the translation row (p' = p * M + t). Does nothing
    /// when out is null.
    virtual void getTransform(float out[12]) = 0;
    /// The number of particle groups whose positions the file stores; fixed
    /// for the frame's life, also when positions later fail to decode.
    virtual int getNumParticleGroups() = 0;
    /// The index-th group with stored positions, or null; found at once.
    virtual ITarvelPrtGroup* getParticleGroup(int index) = 0;
    /// The first group of this exact name (positions or not), or null.
    virtual ITarvelPrtGroup* findParticleGroup(const char* name) = 0;
    virtual ~IUlv() = default;
};
