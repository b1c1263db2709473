// Geometry as scripts see it: the global static class `Geometry`. Points are
// Vector2 tables; lists come back as arrays.
#include "battle/Geometry.h"
#include "lua/bind/Class.h"

namespace lua {

void RegisterBattle(State& state) {
  using battle::Geometry;
  Class<Geometry>(state, "Geometry")
      .method("getRadian", &Geometry::getRadian)
      .method("getDegrees", &Geometry::getDegrees)
      .method("getRadianByDegress", &Geometry::getRadianByDegress)
      .method("getDistance", &Geometry::getDistance)
      .method("get3DDistance", &Geometry::get3DDistance)
      .method("getParabolaVertex", &Geometry::getParabolaVertex)
      .method("getReviseDistances", &Geometry::getReviseDistances)
      .method("GetIntersection", &Geometry::GetIntersection)
      .method("GetPointDistanceToLine", &Geometry::GetPointDistanceToLine);
}

}  // namespace lua
