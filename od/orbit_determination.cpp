// od/orbit_determination.cpp
#include "od/orbit_determination.h"

namespace astro {

TYPE_ODSCENARIO& ODs1() {
  static TYPE_ODSCENARIO instance;
  return instance;
}

void resetODs1() {
  ODs1() = TYPE_ODSCENARIO();
}

}  // namespace astro
