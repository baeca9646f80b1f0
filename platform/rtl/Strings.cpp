/*
 * Keeps an ordered list of text lines, each with an integer slot that can also carry an object
 * pointer. Edits are announced through OnChanging before and OnChange after; between BeginUpdate
 * and EndUpdate, which nest, this shrinks to one pair for the whole batch. A sorted list is
 * searched by bisection, and the same search picks the insertion place, so the order has to match
 * the current comparison. Names, values, whole text and delimited text are computed from the lines
 * on demand, and the setters for whole and delimited text clear the list and refill it.
 */
#include "platform/rtl/Strings.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

const std::string& TStrings::Strings(int Index) const {
  CheckIndex(Index);
  return FItems[static_cast<size_t>(Index)].S;
}

void TStrings::SetStrings(int Index, const std::string& S) {
  CheckIndex(Index);
  // New text could break the order that Find depends on.
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  Changing();
  FItems[static_cast<size_t>(Index)].S = S;
  Changed();
}

TObject* TStrings::Objects(int Index) const {
  // Objects and Data share one slot. The list does not own the object: Delete and Clear drop the
  // pointer without freeing it.
  return reinterpret_cast<TObject*>(Data(Index));
}

void TStrings::SetObjects(int Index, TObject* AObject) {
  SetData(Index, reinterpret_cast<intptr_t>(AObject));
}

intptr_t TStrings::Data(int Index) const {
  CheckIndex(Index);
  return FItems[static_cast<size_t>(Index)].Obj;
}

void TStrings::SetData(int Index, intptr_t Value) {
  CheckIndex(Index);
  Changing();
  FItems[static_cast<size_t>(Index)].Obj = Value;
  Changed();
}

int TStrings::AddObject(const std::string& S, TObject* AObject) {
  return AddData(S, reinterpret_cast<intptr_t>(AObject));
}

int TStrings::AddData(const std::string& S, intptr_t Value) {
  // This is the append position for an unsorted list; Find replaces it with the insertion place
  // even when it returns false. FDuplicates matters only for a sorted list.
  int index = Count();
  if (FSorted) {
    if (Find(S, index)) {
      switch (FDuplicates) {
        case dupIgnore:
          // The existing line keeps its own data; Value is dropped.
          return index;
        case dupError:
          throw EListError("String list does not allow duplicates");
        case dupAccept:
          // Keep equal strings in insertion order.
          while (index < Count() && CompareStrings(FItems[static_cast<size_t>(index)].S, S) == 0)
            ++index;
          break;
      }
    }
  }
  InsertItem(index, S, Value);
  return index;
}

void TStrings::AddStrings(const TStrings& Other) {
  BeginUpdate();
  // Iterates over a copy, because Other may be this very list and adding would invalidate the
  // iteration.
  for (const Item& it : std::vector<Item>(Other.FItems)) AddData(it.S, it.Obj);
  EndUpdate();
}

void TStrings::InsertObject(int Index, const std::string& S, TObject* AObject) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  // An Index equal to Count() is allowed and appends.
  if (Index < 0 || Index > Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  InsertItem(Index, S, reinterpret_cast<intptr_t>(AObject));
}

void TStrings::InsertItem(int Index, const std::string& S, intptr_t Obj) {
  Changing();
  FItems.insert(FItems.begin() + Index, Item{S, Obj});
  Changed();
}

void TStrings::Delete(int Index) {
  CheckIndex(Index);
  Changing();
  FItems.erase(FItems.begin() + Index);
  Changed();
}

void TStrings::Clear() {
  if (FItems.empty()) return;
  Changing();
  FItems.clear();
  Changed();
}

void TStrings::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  Changing();
  std::swap(FItems[static_cast<size_t>(Index1)], FItems[static_cast<size_t>(Index2)]);
  Changed();
}

void TStrings::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  Changing();
  Item it = FItems[static_cast<size_t>(CurIndex)];
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, it);
  Changed();
}

void TStrings::Assign(const TStrings& Source) {
  if (&Source == this) return;
  Changing();
  FItems = Source.FItems;
  FNameValueSeparator = Source.FNameValueSeparator;
  FDelimiter = Source.FDelimiter;
  // The sort flag stays that of this list, so the copied lines may still need sorting.
  if (FSorted) Sort();
  Changed();
}

int TStrings::IndexOf(std::string_view S) const {
  if (FSorted) {
    int index;
    return Find(S, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(FItems[static_cast<size_t>(i)].S, S) == 0) return i;
  return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const {
  for (int i = 0; i < Count(); ++i)
    if (reinterpret_cast<const TObject*>(FItems[static_cast<size_t>(i)].Obj) == AObject) return i;
  return -1;
}

int TStrings::IndexOfName(std::string_view Name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = FItems[static_cast<size_t>(i)].S;
    // The first separator splits: with '=' a line "a=b=c" has name "a" and value "b=c", and a line
    // without one has no name. Letter case is treated as in the list's own comparison.
    size_t p = s.find(FNameValueSeparator);
    if (p != std::string::npos && CompareStrings(std::string_view(s).substr(0, p), Name) == 0)
      return i;
  }
  return -1;
}

std::string TStrings::Names(int Index) const {
  const std::string& s = Strings(Index);
  size_t p = s.find(FNameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStrings::ValueFromIndex(int Index) const {
  const std::string& s = Strings(Index);
  size_t p = s.find(FNameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(int Index, const std::string& Value) {
  // Names also does the bounds check for the direct FItems access below.
  std::string name = Names(Index);
  if (Value.empty()) {
    Delete(Index);
    return;
  }
  Changing();
  FItems[static_cast<size_t>(Index)].S = name + FNameValueSeparator + Value;
  Changed();
}

std::string TStrings::Values(std::string_view Name) const {
  int i = IndexOfName(Name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValues(std::string_view Name, const std::string& Value) {
  int i = IndexOfName(Name);
  if (Value.empty()) {
    // An empty value removes the line; for an unknown name nothing happens.
    if (i >= 0) Delete(i);
    return;
  }
  std::string line = std::string(Name) + FNameValueSeparator + Value;
  if (i < 0) {
    Add(line);
  } else {
    Changing();
    FItems[static_cast<size_t>(i)].S = line;
    Changed();
  }
}

std::string TStrings::Text() const {
  std::string r;
  size_t n = 0;
  // Two extra bytes for the CR LF after each line, the last one included.
  for (const Item& it : FItems) n += it.S.size() + 2;
  r.reserve(n);
  for (const Item& it : FItems) {
    r += it.S;
    r += "\r\n";
  }
  return r;
}

void TStrings::SetText(std::string_view Value) {
  BeginUpdate();
  Clear();
  size_t i = 0;
  // CR LF, a lone CR and a lone LF each end one line. "a\n\nb" gives "a", "" and "b"; a break at
  // the very end adds no empty line.
  while (i < Value.size()) {
    size_t start = i;
    while (i < Value.size() && Value[i] != '\r' && Value[i] != '\n') ++i;
    Add(std::string(Value.substr(start, i - start)));
    if (i < Value.size() && Value[i] == '\r') ++i;
    if (i < Value.size() && Value[i] == '\n') ++i;
  }
  EndUpdate();
}

std::string TStrings::DelimitedText() const {
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = FItems[static_cast<size_t>(i)].S;
    // A single empty line has to be written as a quoted empty string, since plain empty text reads
    // back as an empty list.
    bool needQuote = s.empty() && Count() == 1;
    for (char c : s)
      if (c == FDelimiter || c == '"' || static_cast<unsigned char>(c) <= ' ') needQuote = true;
    if (i) r += FDelimiter;
    r += needQuote ? QuotedStr(s, '"') : s;
  }
  return r;
}

void TStrings::SetDelimitedText(std::string_view Value) {
  BeginUpdate();
  Clear();
  size_t i = 0;
  // The delimiter may itself be a blank such as a tab, so it is never skipped.
  auto skipBlanks = [&] {
    while (i < Value.size() && static_cast<unsigned char>(Value[i]) <= ' ' &&
           Value[i] != FDelimiter)
      ++i;
  };
  skipBlanks();
  while (i < Value.size()) {
    std::string item;
    if (Value[i] == '"') {
      ++i;
      while (i < Value.size()) {
        if (Value[i] == '"') {
          // Inside quotes two quote characters stand for one, and delimiters and blanks are plain
          // text.
          if (i + 1 < Value.size() && Value[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += Value[i++];
      }
    } else {
      while (i < Value.size() && Value[i] != FDelimiter &&
             static_cast<unsigned char>(Value[i]) > ' ')
        item += Value[i++];
    }
    Add(item);
    skipBlanks();
    if (i < Value.size() && Value[i] == FDelimiter) {
      ++i;
      skipBlanks();
      // A delimiter at the end means one more empty item: "a," gives "a" and "".
      if (i >= Value.size()) Add("");
    }
  }
  EndUpdate();
}

std::string TStrings::CommaText() const {
  // Working on a copy lets the comma be used without touching this list's delimiter.
  TStrings copy;
  copy.FItems = FItems;
  copy.FDelimiter = ',';
  return copy.DelimitedText();
}

void TStrings::SetCommaText(std::string_view Value) {
  char saved = FDelimiter;
  FDelimiter = ',';
  SetDelimitedText(Value);
  FDelimiter = saved;
}

void TStrings::SetSorted(bool Value) {
  if (FSorted == Value) return;
  if (Value) Sort();
  FSorted = Value;
}

void TStrings::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  // The old order belongs to the old comparison. The flag is set first because the comparator in
  // Sort reads it.
  if (FSorted) Sort();
}

void TStrings::Sort() {
  Changing();
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.S, b.S) < 0; });
  Changed();
}

bool TStrings::Find(std::string_view S, int& Index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  // In "a", "b", "b", "c", looking for "b" tests 1 (equal), then 0 (smaller), and ends with Index
  // 1, the first equal line. For "bb" nothing is equal and Index is 3, where it would be inserted.
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareStrings(FItems[static_cast<size_t>(mid)].S, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) found = true;  // keep going left to the first equal line
    }
  }
  Index = lo;
  return found;
}

void TStrings::BeginUpdate() {
  // The count rises before the handler runs, so edits made inside the handler raise no further
  // events.
  if (FUpdateCount++ == 0 && OnChanging) OnChanging(this);
}

void TStrings::EndUpdate() {
  // A surplus call is ignored. OnChange fires at the outermost end even if no line changed.
  if (FUpdateCount > 0 && --FUpdateCount == 0 && OnChange) OnChange(this);
}

void TStrings::LoadFromFile(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) throw EFOpenError("Cannot open file \"" + FileName + "\"");
  std::stringstream ss;
  ss << in.rdbuf();
  SetText(ss.str());
}

void TStrings::SaveToFile(const std::string& FileName) const {
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  if (!out) throw EFCreateError("Cannot create file \"" + FileName + "\"");
  out << Text();
  // Flushed here because the stream's destructor would hide a late write error.
  if (!out.flush()) throw EWriteError("Stream write error");
}

bool TStrings::Equals(const TStrings& Other) const {
  // Compares the exact text whatever the case setting, and ignores the data slots.
  if (Count() != Other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (FItems[static_cast<size_t>(i)].S != Other.FItems[static_cast<size_t>(i)].S) return false;
  return true;
}

int TStrings::CompareStrings(std::string_view S1, std::string_view S2) const {
  return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

void TStrings::Changing() {
  if (FUpdateCount == 0 && OnChanging) OnChanging(this);
}

void TStrings::Changed() {
  if (FUpdateCount == 0 && OnChange) OnChange(this);
}

void TStrings::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}
