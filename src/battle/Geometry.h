// Plane geometry of the battle view: angles, distances, the sampled arc of a
// lobbed projectile, line intersections. Stateless; 32-bit floats in the
// scripts' plane units. `Geometry` is what scripts see; `Astar` is host-side
// and gives the straight stepped path the arc is built on (no graph search,
// whatever its name says).
#pragma once

#include <vector>

#include "engine/Math.h"

namespace battle {

using engine::Vector2;

// The one value of pi every conversion uses, as a 32-bit float.
inline constexpr float kPi = 3.1415927f;

class Geometry {
 public:
  static float getRadian(Vector2 p1, Vector2 p2);
  static float getDegrees(Vector2 p1, Vector2 p2);
  static float getRadianByDegress(float angle);
  static float getDistance(Vector2 p1, Vector2 p2);
  // The distance scaled by sqrt(1 + sin^2 of the direction): 1 across, sqrt(2) up.
  static float get3DDistance(Vector2 p1, Vector2 p2);
  // The path from start to end bent into an arc: a horizontal shot arcs
  // highest, a vertical one not at all. As many points as the path.
  static std::vector<Vector2> getParabolaVertex(Vector2 start, Vector2 end, int speed);
  // Heights of the parabola revise - x^2 / (2p) from x = start_x (negative)
  // in steps of `speed` until past -start_x, the first sample past it included.
  static std::vector<float> getReviseDistances(float start_x, int speed, float p, float revise);
  // Where the line through p_online at `degress` meets its mirror about the
  // vertical through p_out.
  static Vector2 GetIntersection(Vector2 p_online, float degress, Vector2 p_out);
  // p_out's distance to that meeting point, or 1000 when the point lies
  // beyond either end of the segment start-end.
  static float GetPointDistanceToLine(Vector2 start, Vector2 end, float degress, Vector2 p_out);
};

class Astar {
 public:
  // start, then steps of get3DSpeed towards end: ending at end itself
  // (stopDistance 0), or at the first step within stopDistance of it.
  // Empty when start is already that close, when speed is not positive or a
  // coordinate is not finite, when the length holds more than kMaxSteps
  // steps of `speed` (logged), and when every step misses the stop radius
  // (logged).
  static std::vector<Vector2> findPath(Vector2 start, Vector2 end, int stopDistance, int speed);
  static float get3DSpeed(float radian, int speed);

  // Far more than any battle view needs; a script's wild numbers cannot make
  // a path that takes the frame, or the memory, with it. One limit for the
  // path and the arc heights: a length over speed.
  static constexpr int kMaxSteps = 100000;
};

}  // namespace battle
