// Cutting a polygon's outline into triangles, for both the drawing of a filled shape and
// the collider's convex pieces: one cut, so that what a shape shows and what it touches
// are made the same way.
#pragma once

#include <span>
#include <vector>

#include "platform/math.h"

namespace zeph {

// The turn below which a corner counts as flat, for outlines a few units across.
inline constexpr float kFlatTurn = 1e-9f;

// Whether an outline is convex: every corner turns the same way or not at all, and the
// outline goes round once (a star drawn in one stroke turns one way at every corner, but
// goes round twice). Either winding.
bool IsConvexOutline(std::span<const Vec2> points);

// Whether an outline is simple: no edge crosses or touches another except where
// neighbours share their corner, and none folds back along the one before it. A corner
// given twice in a row counts once. When it is not, `first` and `second` (if given) are
// the edges that meet, edge i running from point i to the next.
bool IsSimpleOutline(std::span<const Vec2> points, size_t* first = nullptr, size_t* second = nullptr);

// Index triples into `points` covering a simple polygon, convex or not, either winding
// (ear clipping; a fan from the first corner when it is convex, as IsConvexOutline says),
// appended to `out`. The triples turn
// counter-clockwise whichever way the outline runs.
//
// A corner is flat when the cross product of its two edges is within `flatTurn` of zero
// (units of the points, squared): it covers nothing, so it is never cut off as an ear of
// its own, but it stays a corner the triangles may use. Only when no ear is left is a flat
// corner dropped, and the cut goes on.
//
// An outline that crosses itself runs out of ears before it runs out of corners: what is
// left after the last ear gets a fan from its first corner, so such an outline still shows
// something and never loops. Fewer than three points give nothing.
void Triangulate(std::span<const Vec2> points, std::vector<int>& out, float flatTurn = kFlatTurn);

}  // namespace zeph
