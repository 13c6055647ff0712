// objects/attitude.cpp
#include "objects/attitude.h"

#include <filesystem>
#include <fstream>

#include "core/input_file.h"
#include "core/process.h"
#include "core/product_file.h"
#include "core/textio.h"
#include "core/vectors.h"

namespace astro {

namespace {

// Builds a spacecraft's attitude history, one rotator per epoch, and re-expresses it in the orbit
// frame. ini_attitude must come first, as it sizes the rotators that calAtti then fills by mode;
// coordinate_transform works on the filled history and uses a second, Earth-oriented history as
// its reference. The axes are first built as direction cosines and then converted to the
// representation in attiType. Invalid input goes to errorStop, which ends the process, so code
// after a check can rely on it.
[[noreturn]] void errorStop(const std::string& message) {
  printLine(message);
  stopProcess(kExitFailure);
}

Vec3 row3(const Matrix& table, int row, int firstColumn) {
  return {table(row, firstColumn), table(row, firstColumn + 1), table(row, firstColumn + 2)};
}

// A table holds the rows and columns asked for.
bool covers(const Matrix& table, int rows, int columns) {
  return table.rows >= rows && table.cols >= columns;
}

// The matrix with the columns a, b, c as a direction-cosine rotator.
TYPE_ROTATOR dcmOfColumns(const Vec3& a, const Vec3& b, const Vec3& c) {
  TYPE_ROTATOR rotator;
  rotator.rotType = ROTTYPE_DCM;
  // The values run column by column; listing them by rows would store the transpose, which is the
  // inverse rotation.
  rotator.value = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
  return rotator;
}

// Earth-oriented axes of one state: body x to nadir, y along-track, z against
// the orbit normal (the LVLH z, x and y axes), a right-handed triad.
TYPE_ROTATOR earthOriented(const Vec3& r, const Vec3& v) {
  const double rNorm = norm(r);
  if (rNorm < 1e-12) errorStop("error@calAtti_1, r_norm = 0.");
  const Vec3 h = crossVector(r, v);
  const double hNorm = norm(h);
  // Scaled by both lengths, the test bounds the sine of the angle between r and v, whatever the
  // units. Written as a negated "greater than", it also stops on a zero velocity and on NaN.
  if (!(hNorm > 1e-12 * rNorm * norm(v))) errorStop("error@calAtti_1, r x v = 0.");
  const Vec3 rHat = scale(1.0 / rNorm, r);
  const Vec3 hHat = scale(1.0 / hNorm, h);
  // For r = (1, 0, 0) and v = (0, 1, 0), h is (0, 0, 1) and the columns are (-1, 0, 0), (0, 1, 0)
  // and (0, 0, -1); x cross y gives z.
  return dcmOfColumns(scale(-1.0, rHat), crossVector(hHat, rHat), scale(-1.0, hHat));
}

// Sun-oriented axes: x toward the Sun, y = (-r) x s, z = s x y.
TYPE_ROTATOR sunOriented(const Vec3& r, const Vec3& sun) {
  const double rNorm = norm(r);
  if (rNorm < 1e-12) errorStop("error@calAtti_3, r_norm = 0.");
  const Vec3 toSun = subtract(sun, r);
  const double sunDistance = norm(toSun);
  if (!(sunDistance > 0.0)) errorStop("error@calAtti_3, satellite at the Sun's position.");
  const Vec3 rHat = scale(1.0 / rNorm, r);
  const Vec3 sHat = scale(1.0 / sunDistance, toSun);
  const Vec3 y = crossVector(scale(-1.0, rHat), sHat);
  // Both factors are unit vectors, so this is the sine of the angle between them. Near zero the y
  // axis has no defined direction.
  const double yNorm = norm(y);
  if (!(yNorm > 1e-12)) errorStop("error@calAtti_3, Sun direction along the position.");
  const Vec3 yHat = scale(1.0 / yNorm, y);
  // The last axis needs no scaling, being the product of two perpendicular unit vectors. For r =
  // (1, 0, 0) and the Sun at (1, 5, 0) the columns are (0, 1, 0), (0, 0, -1) and (-1, 0, 0).
  return dcmOfColumns(sHat, yHat, crossVector(sHat, yHat));
}

}  // namespace

void TYPE_ATTITUDE::ini_attitude(int newMode, int count, int newAttiType,
                                 const std::vector<TYPE_T>& times) {
  if (newAttiType < ROTTYPE_QUATERNION || newAttiType > ROTTYPE_NONE) {
    printFree({">_< warning@ini_attitude"});
    printFree({"unknown attiType, attiType = ", newAttiType});
  }
  mode = newMode;
  nEph = count;
  attiType = newAttiType;
  epochs = times;
  // Drops old rotators. A negative count is turned to 0 before use as a size, but nEph keeps it,
  // which is why later code clamps nEph too.
  rotators.assign(static_cast<std::size_t>(count > 0 ? count : 0), TYPE_ROTATOR());
}

void TYPE_ATTITUDE::free_attitude() {
  epochs.clear();
  // Clearing alone keeps the capacity; this asks for the memory back.
  epochs.shrink_to_fit();
  rotators.clear();
  rotators.shrink_to_fit();
}

void TYPE_ATTITUDE::setAttiType(int newType) {
  if (newType == attiType) return;
  // Takes the smaller of the two, since nEph can exceed the rotators held, as after free_attitude.
  const std::size_t count =
      std::min(rotators.size(), static_cast<std::size_t>(nEph > 0 ? nEph : 0));
  for (std::size_t i = 0; i < count; ++i) rotators[i].convert(newType);
  attiType = newType;
}

void TYPE_ATTITUDE::readAtti(const std::string& fileName) const {
  std::error_code error;
  InputFile file;
  // The error_code form does not throw on a failed lookup, so that case ends in the same message
  // as a missing file. A directory is refused too.
  if (std::filesystem::is_regular_file(fileName, error)) file.open(fileName);
  if (!file.is_open()) errorStop("readAtti: file not found: " + fileName);
}

void TYPE_ATTITUDE::saveAtti(const std::string& fileName) const {
  ProductFile file(fileName);
  if (!file.ok()) errorStop("saveAtti: cannot create file: " + fileName);
  if (!file.commit()) errorStop("saveAtti: " + file.failure());
}

void TYPE_ATTITUDE::calAtti(std::optional<int> count, const Matrix* eph, const Matrix* sunEph) {
  switch (mode) {
    case ATTI_MODE_EARTH: {
      if (!count || eph == nullptr) errorStop("calAtti: nEph and eph required for mode 1");
      const int n = *count;
      // A smaller count is allowed: the rotators beyond it keep their values, and a count of 0 or
      // less changes nothing.
      if (n > static_cast<int>(rotators.size())) {
        errorStop("calAtti: nEph exceeds the number of rotators");
      }
      if (n > 0 && !covers(*eph, n, 6))
        errorStop("calAtti: eph has fewer rows or columns than nEph x 6");
      for (int i = 0; i < n; ++i) {
        TYPE_ROTATOR& rotator = rotators[static_cast<std::size_t>(i)];
        rotator = earthOriented(row3(*eph, i, 0), row3(*eph, i, 3));
        if (attiType != ROTTYPE_DCM) rotator.convert(attiType);
      }
      return;
    }
    case ATTI_MODE_INERTIAL: {
      const std::size_t n =
          std::min(rotators.size(), static_cast<std::size_t>(nEph > 0 ? nEph : 0));
      // Copied without conversion, so each rotator has the form of fixedRotator, whatever attiType
      // says.
      for (std::size_t i = 0; i < n; ++i) rotators[i] = fixedRotator;
      return;
    }
    case ATTI_MODE_SUN: {
      if (!count || eph == nullptr || sunEph == nullptr) {
        errorStop("calAtti: nEph, eph, and sunEph required for mode 3");
      }
      const int n = *count;
      if (n > static_cast<int>(rotators.size())) {
        errorStop("calAtti: nEph exceeds the number of rotators");
      }
      // Only positions are needed here, so three columns are enough; a table that also has
      // velocities passes.
      if (n > 0 && (!covers(*eph, n, 3) || !covers(*sunEph, n, 3))) {
        errorStop("calAtti: eph or sunEph has fewer rows or columns than nEph x 3");
      }
      for (int i = 0; i < n; ++i) {
        TYPE_ROTATOR& rotator = rotators[static_cast<std::size_t>(i)];
        rotator = sunOriented(row3(*eph, i, 0), row3(*sunEph, i, 0));
        if (attiType != ROTTYPE_DCM) rotator.convert(attiType);
      }
      return;
    }
    default:
      errorStop("calAtti: invalid mode");
  }
}

void TYPE_ATTITUDE::coordinate_transform(int toCoor, const Matrix* eph) {
  if (toCoor < 1 || toCoor > 4) errorStop("coordinate_transform: Invalid toCoor value.");
  // Remembered so the caller's representation can be restored after the matrix product, which
  // needs direction cosines.
  const int keptType = attiType;
  if (attiType != ROTTYPE_DCM) setAttiType(ROTTYPE_DCM);
  if (coor != ATTI_FRAME_J2000 || toCoor != ATTI_FRAME_COCS) {
    errorStop("coordinate_transform: Unsupported coordinate conversion");
  }
  if (eph == nullptr) errorStop("coordinate_transform: eph required for J2000->COCS");
  const int n =
      static_cast<int>(std::min(rotators.size(), static_cast<std::size_t>(nEph > 0 ? nEph : 0)));
  if (n > 0 && !covers(*eph, n, 6)) {
    errorStop("coordinate_transform: eph has fewer rows or columns than nEph x 6");
  }

  // The epochs are blank placeholders, because calAtti does not read them; only the rows of eph
  // matter.
  TYPE_ATTITUDE orbitFrame;
  orbitFrame.ini_attitude(ATTI_MODE_EARTH, n, ROTTYPE_DCM,
                          std::vector<TYPE_T>(static_cast<std::size_t>(n)));
  orbitFrame.calAtti(n, eph);
  for (int i = 0; i < n; ++i) {
    TYPE_ROTATOR& rotator = rotators[static_cast<std::size_t>(i)];
    // A rotator copied from a fixed one may still be in another form.
    rotator.convert(ROTTYPE_DCM);
    // The rotator's columns are the body axes in J2000, and the transpose takes J2000 components
    // to orbit axes, so the product holds the body axes in the orbit frame. A body already aligned
    // with the orbit frame gives the identity.
    const Mat3 product =
        multiply(transpose(orbitFrame.rotators[static_cast<std::size_t>(i)].value), rotator.value);
    rotator.value = product;
  }
  orbitFrame.free_attitude();
  // From here on the history is no longer J2000, so a second call stops at the frame check instead
  // of applying the rotation twice.
  coor = ATTI_FRAME_COCS;
  if (keptType != ROTTYPE_DCM) setAttiType(keptType);
}

}  // namespace astro
