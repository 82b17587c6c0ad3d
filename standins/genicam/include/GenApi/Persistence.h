// GenApi stand-in: the feature bag, a node map's streamable feature values as
// name and value text, and its stream form.
#pragma once

#include <exception>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "GenApi/GenApi.h"

namespace GenApi_3_2_TAVREN {

using gcstring_vector = std::vector<gcstring>;

class GENAPI_API CFeatureBag {
public:
  // Takes the values of the streamable features that are readable and writable,
  // in the node map's order; a selected feature once under each setting of its
  // selectors, after the selectors' lines, which end as they were (a selector
  // it cannot walk: the value under its setting of now, after its line).
  // Holds the node map's lock throughout; a failure puts every selector it
  // moved back first, but for a port failure that ends the store
  // (SetPortFailureEnds), after which the camera is asked nothing more.
  // Returns how many entries (lines of the stream) it holds. No persistence
  // scripts run. When the port refuses a read or a write, the port's
  // exception goes on, and the feature being stored (and the selector being
  // written) are named in `errorList` first: "Node 'Gain' could not be
  // stored: Node 'GainSelector' could not be written: " and the port's text.
  int64_t StoreToBag(INodeMap* nodeMap, const int maxNumPersistScriptEntries = -1,
                     gcstring_vector* featureFilter = nullptr, gcstring_vector* errorList = nullptr);
  // Writes each value back by name under the selector settings the lines
  // before it gave, under the node map's lock; what the camera or its port
  // refused is written again after the rest, for as long as that writes more,
  // and every selector ends at its last line. A failure is listed and the rest
  // still written; when the first line that never took was refused by the
  // port, the port's exception is thrown once the list is filled. A port
  // failure that ends the load (SetPortFailureEnds) ends it there: nothing
  // more is written, and its exception is thrown with its line listed first.
  bool LoadFromBag(INodeMap* nodeMap, bool validate = true, gcstring_vector* errorList = nullptr);

  // Tells a port failure that no access tried again can mend (one the camera
  // never answered, a port closed) from a refusal. A load or a store ends at
  // the first such failure, where it would otherwise try each line or each
  // selector again, every try as long, under the node map's lock. Unset,
  // every port failure is taken for a refusal.
  void SetPortFailureEnds(std::function<bool(const std::exception&)> ends) { portFailureEnds_ = std::move(ends); }

  const std::string& GetBagName() const { return name_; }

  // The first line carries the magic GUID; reading refuses a stream without it.
  GENAPI_API friend std::ostream& operator<<(std::ostream& out, const CFeatureBag& bag);
  GENAPI_API friend std::istream& operator>>(std::istream& in, CFeatureBag& bag);

private:
  std::string name_;
  std::vector<std::pair<std::string, std::string>> entries_;
  std::function<bool(const std::exception&)> portFailureEnds_;
};

}  // namespace GenApi_3_2_TAVREN
