// apps/make_element_table.cpp
// Makes the element table "files/input/kpl0_ana.txt" that the element-table
// demonstration reads: the Keplerian elements at epoch, written by the TLE
// products as "files/output/TLEkpl0.txt", of ten objects of different orbit
// classes taken from the catalogue "files/input/tle_20240410.txt":
//   25544 ISS (ZARYA)                LEO, 51.6 deg
//   20580 HST                        LEO, 28.5 deg
//   33591 NOAA 19                    sun-synchronous LEO
//   40697 SENTINEL 2A                sun-synchronous LEO
//   08820 LAGEOS 1                   MEO, laser ranging
//   24876 NAVSTAR 43 (USA 132)       GPS
//   20024 COSMOS 2022 (GLONASS)      GLONASS
//   43539 BEIDOU IGSO-7              inclined geosynchronous
//   41866 GOES 16                    geostationary
//   07376 MOLNIYA 2-10               Molniya
// Run from the top of the checkout; ends with status 1 when a reference table
// cannot be loaded, an object is missing from the catalogue or a file cannot
// be written.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/input_file.h"
#include "core/process.h"
#include "core/product_file.h"
#include "core/textio.h"
#include "drivers/reference_tables.h"
#include "objects/output_files.h"
#include "tle/tle.h"

int main() {
  using namespace astro;
  requireReferenceTables("make_element_table");
  const std::vector<int> numbers = {25544, 20580, 33591, 40697, 8820,
                                    24876, 20024, 43539, 41866, 7376};
  std::vector<TYPE_TLE> catalogue;
  const int count = TLE_readFile(100000, catalogue, "files/input/tle_20240410.txt");
  std::vector<TYPE_TLE> selection;
  for (int number : numbers) {
    TYPE_TLE record;
    int found = 0;
    TLE_find(count, catalogue, number, record, found);
    if (found != 1) {
      printFree({"Error @make_element_table: object", number, "is not in the catalogue."});
      stopProcess(kExitFailure);
    }
    selection.push_back(record);
  }
  const std::string products = "files/output/TLEkpl0.txt";
  const std::string table = "files/input/kpl0_ana.txt";
  if (!ensureParentFolder(products)) stopProcess(kExitFailure);
  // The count of objects with elements, or -1 when a product could not be
  // written (said above by the writer): no count then.
  const int written = TLE_saveKpl0(static_cast<int>(selection.size()), selection, true);
  if (written < 0) {
    printFree({"Error @make_element_table: " + products +
               " could not be made; the element table is not written."});
    stopProcess(kExitFailure);
  }
  if (written != static_cast<int>(selection.size())) {
    printFree({"Error @make_element_table: elements of", written, "objects written."});
    stopProcess(kExitFailure);
  }
  // The table is the product's text, put in place whole.
  InputFile in(products);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string why;
  if (!in || !writeProductFile(table, text, &why)) {
    printFree({"Error @make_element_table: cannot write " + table + ": " +
               (why.empty() ? "cannot read " + products : why)});
    stopProcess(kExitFailure);
  }
  printFree({"element table written to " + table});
  stopProcess(kExitNormal);
}
