// The master/detail pairing as text: the pairs a MasterFields setting names, and
// the criteria that restrict a detail's rows to the master's current values.
// Values are written as criteria literals (text always quoted, its quotes doubled),
// so no master value changes what the criteria say. The link itself, its events
// and the reopening stay with TMoxAdoTable (MoxAdoTableMaster.cpp).
#pragma once

#include <functional>
#include <string>

class TDataSet;
class TField;
class TStrings;

namespace MoxMasterCriteria {

// Either one line "A;B;C" (each name pairs with itself) or lines "Detail -> Master";
// lines of neither form are skipped.
void ParsePairs(const std::string& MasterFields, TStrings& DetailNames, TStrings& MasterNames);
// The comparison one criteria term makes with F's current value (" = 'x'", "= NULL",
// " = #01/02/2024#" ...); a field of a kind criteria cannot compare raises.
std::string Comparison(TField* F);
// "(Detail1 = v1) AND (Detail2 = v2) ..." with each value read from Master's field
// of the paired name; QuoteName writes a detail field's name.
std::string Build(const TStrings& DetailNames, const TStrings& MasterNames, TDataSet& Master,
                  const std::function<std::string(const std::string&)>& QuoteName);

}  // namespace MoxMasterCriteria
