// SPDX-License-Identifier: Apache-2.0
/// @file core/TransformInverse.h
/// @brief In-place inverse of a 3x3 matrix and of an affine frame transform.
///
/// Transforms use the row-vector convention p' = p·M + t: twelve floats, the
/// row-major 3x3 matrix M followed by the translation row t.
#pragma once

namespace KUtils {

/// Replaces the row-major matrix m by its inverse (determinant and cofactors
/// in double, each cofactor scaled in double and rounded once to float), so
/// that every entry is right wherever the inverse is a finite float.
/// @return false, m unchanged, when the matrix is singular or not finite
///         (determinant 0 or not finite, or an entry of the inverse not
///         finite).
bool invertMatrix3x3(float m[9]);

/// Replaces the transform xf = {M, t} by its inverse {M⁻¹, −(t·M⁻¹)}.
/// @return false, xf unchanged, when M cannot be inverted or the new
///         translation is not finite.
bool invertAffineTransform(float xf[12]);

} // namespace KUtils
