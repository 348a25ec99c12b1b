#pragma once
// Records the change notifications of a document, for tests of commands that edit it.

#include <vector>

#include "app/velmor_doc.h"

namespace vorn::test {

class ChangeRecorder {
 public:
  explicit ChangeRecorder(CVelmorDoc& doc) : doc_(doc) {
    id_ = doc.subscribe([this](const DocumentChangeEvent& e) { events.push_back(e.what); });
  }
  ~ChangeRecorder() { doc_.unsubscribe(id_); }
  ChangeRecorder(const ChangeRecorder&) = delete;
  ChangeRecorder& operator=(const ChangeRecorder&) = delete;

  // Everything notified since the last clear, as one set of flags.
  unsigned all() const {
    unsigned what = 0;
    for (unsigned e : events) what |= e;
    return what;
  }
  // The view would take the document afresh / only render again / do nothing.
  bool asksRefresh() const { return (all() & document_change::kHeader) != 0; }
  bool asksRedrawOnly() const { return (all() & document_change::kPixels) && !(all() & document_change::kHeader); }
  bool silent() const { return events.empty(); }
  void clear() { events.clear(); }

  std::vector<unsigned> events;

 private:
  CVelmorDoc& doc_;
  int id_ = 0;
};

}  // namespace vorn::test
