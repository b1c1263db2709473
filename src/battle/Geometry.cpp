#include "battle/Geometry.h"

#include <cmath>
#include <string>

#include "engine/Log.h"

namespace battle {

namespace {

bool finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// The one size limit of the stepped lists: a length counted in steps of
// `speed` (the shortest step either list takes). The path and the arc's
// heights over the same length are refused together, so an arc never gets a
// path without its heights. Logged, naming the caller.
bool tooManySteps(float length, int speed, const char* who) {
  if (length / static_cast<float>(speed) <= static_cast<float>(Astar::kMaxSteps)) return false;
  engine::Log::warning(std::string(who) + ": a path of more than " + std::to_string(Astar::kMaxSteps) +
                       " steps is refused");
  return true;
}

}  // namespace

float Geometry::getRadian(Vector2 p1, Vector2 p2) { return std::atan2(p2.y - p1.y, p2.x - p1.x); }

float Geometry::getDegrees(Vector2 p1, Vector2 p2) { return getRadian(p1, p2) / kPi * 180.0f; }

float Geometry::getRadianByDegress(float angle) { return angle * kPi / 180.0f; }

float Geometry::getDistance(Vector2 p1, Vector2 p2) {
  const float dx = p2.x - p1.x, dy = p2.y - p1.y;
  return std::sqrt(dx * dx + dy * dy);
}

float Geometry::get3DDistance(Vector2 p1, Vector2 p2) {
  const float s = std::sin(getRadian(p1, p2));
  return getDistance(p1, p2) * std::sqrt(1.0f + s * s);
}

std::vector<float> Geometry::getReviseDistances(float start_x, int speed, float p, float revise) {
  std::vector<float> heights;
  // A step that cannot reach the end, or more samples than any path has.
  if (speed <= 0 || !std::isfinite(start_x)) return heights;
  if (tooManySteps(-2.0f * start_x, speed, "Geometry.getReviseDistances")) return heights;
  auto height = [&](float x) { return revise - x * x / (2.0f * p); };
  for (float x = start_x; x < -start_x;) {
    heights.push_back(height(x));
    x += static_cast<float>(speed);
    if (x >= -start_x) heights.push_back(height(x));
  }
  return heights;
}

std::vector<Vector2> Geometry::getParabolaVertex(Vector2 start, Vector2 end, int speed) {
  const float theta = getRadian(start, end);
  const float d = getDistance(start, end);
  const float deg = theta / kPi * 180.0f;
  std::vector<Vector2> points = Astar::findPath(start, end, 0, speed);
  if (points.empty()) return points;
  const float revise = std::fabs(d * std::cos(theta) / 10.0f);
  const float p = (d / 2.0f) * (d / 2.0f) / (2.0f * revise);  // infinite for a vertical shot: no arc
  const std::vector<float> heights = getReviseDistances(-d / 2.0f, speed, p, revise);
  const float side = deg >= -90.0f && deg < 90.0f ? -1.0f : 1.0f;
  const float phi = (deg - 90.0f) * kPi / 180.0f;
  const Vector2 normal(std::cos(phi), std::sin(phi));
  for (size_t i = 0; i < points.size(); ++i) {
    const float h = i < heights.size() ? heights[i] : 0.0f;
    points[i] = points[i] + normal * (side * h);
  }
  return points;
}

Vector2 Geometry::GetIntersection(Vector2 p_online, float degress, Vector2 p_out) {
  const float a = std::tan(degress * kPi / 180.0f);
  const float b = std::tan((180.0f - degress) * kPi / 180.0f);
  const float c = p_online.y - p_online.x * a;
  const float x = (p_out.y - p_out.x * b - c) / (a - b);
  return {x, c + a * x};
}

float Geometry::GetPointDistanceToLine(Vector2 start, Vector2 end, float degress, Vector2 p_out) {
  const Vector2 foot = GetIntersection(start, degress, p_out);
  const float length = getDistance(start, end);
  if (getDistance(start, foot) > length || getDistance(end, foot) > length) return 1000.0f;
  return getDistance(p_out, foot);
}

float Astar::get3DSpeed(float radian, int speed) {
  const float s = std::sin(radian);
  return static_cast<float>(speed) * std::sqrt(1.0f + s * s);
}

std::vector<Vector2> Astar::findPath(Vector2 start, Vector2 end, int stopDistance, int speed) {
  std::vector<Vector2> path;
  if (speed <= 0 || !finite(start) || !finite(end)) return path;
  const float theta = Geometry::getRadian(start, end);
  const float s = get3DSpeed(theta, speed);
  const Vector2 step(std::cos(theta) * s, std::sin(theta) * s);
  const float reach = static_cast<float>(stopDistance != 0 ? stopDistance : speed);
  const float distance = Geometry::getDistance(start, end);
  if (!std::isfinite(distance) || distance <= reach) return path;
  if (tooManySteps(distance, speed, "Astar.findPath")) return path;
  // Every step moves s along the line, so the point is past the end after
  // distance / s + 1 steps; a stop radius under half a step may hold none of
  // them, and once past the end the points only move away.
  Vector2 current = start;
  const int bound = static_cast<int>(distance / s) + 2;
  for (int i = 0; i < bound; ++i) {
    path.push_back(current);
    current = current + step;
    if (Geometry::getDistance(current, end) <= reach) {
      path.push_back(stopDistance != 0 ? current : end);
      return path;
    }
    if (Geometry::getDistance(start, current) > distance) break;
  }
  engine::Log::warning("Astar.findPath: no step lands within " + std::to_string(stopDistance) +
                       " of the end; the path is empty");
  return {};
}

}  // namespace battle
