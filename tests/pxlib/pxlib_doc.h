// A small RAII wrapper around Debian's pxlib (0.6.8) for the cross-check tests only.
//
// pxlib 0.6.8 defects these tests have to live with (see the format note, section 8):
//  * PX_set_blob_file on an EXISTING .MB aborts the process (stack smashing), so the read side
//    here never attaches a memo file; memos are only ever written with pxlib (new .MB).
//  * on 64-bit, a NULL Long/Date/Time/AutoInc reads as -2147483648 with isnull clear;
//  * a NULL Number/Currency/Timestamp reads as 0.0 with isnull clear;
//  * BCD: NULL is tested with byte0 == 0 only, digits > 9 become ':'..'?', and the decimal point
//    is the locale's.
// So values are compared only where both sides say non-NULL, and NULLs are checked on pxlib's
// side only where its NULL test is sound (Alpha, Short, Logical).
#pragma once

#include <iconv.h>

// pxlib's header has no C++ linkage block of its own.
extern "C" {
#include <paradox.h>
}

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pmx::pxlibtest {

// pxlib's error handler: collect messages instead of printing them.
inline void CollectError(pxdoc_t*, int level, const char* msg, void* data) {
  auto* sink = static_cast<std::vector<std::string>*>(data);
  sink->push_back(std::to_string(level) + ": " + (msg ? msg : "?"));
}

// One pxlib value as read, copied out of pxlib's memory.
struct PxValue {
  bool isnull = true;
  int type = 0;
  long lval = 0;
  double dval = 0;
  std::string str;  // Alpha, Bytes, BCD text, blob bytes
};

class PxDoc {
 public:
  PxDoc() {
    static const bool booted = [] {
      PX_boot();
      return true;
    }();
    (void)booted;
    doc_ = PX_new3(&CollectError, nullptr, nullptr, nullptr, &errors_);
    if (!doc_) throw std::runtime_error("PX_new3 failed");
  }
  PxDoc(const PxDoc&) = delete;
  PxDoc& operator=(const PxDoc&) = delete;
  ~PxDoc() {
    if (open_) PX_close(doc_);
    PX_delete(doc_);
  }

  pxdoc_t* get() { return doc_; }
  const std::vector<std::string>& errors() const { return errors_; }

  // Read side: opens a .DB (never attaches a .MB; see above).
  void Open(const std::string& path) {
    if (PX_open_file(doc_, path.c_str()) < 0)
      throw std::runtime_error("pxlib cannot open " + path + ": " + lastError());
    open_ = true;
  }
  void SetTargetEncoding(const char* enc) {
    if (PX_set_targetencoding(doc_, enc) < 0) throw std::runtime_error("PX_set_targetencoding failed");
  }
  int numRecords() { return PX_get_num_records(doc_); }
  int numFields() { return PX_get_num_fields(doc_); }
  float value(const char* name) {
    float v = 0;
    if (PX_get_value(doc_, name, &v) < 0) throw std::runtime_error(std::string("PX_get_value ") + name);
    return v;
  }

  // All values of record `recno` (0-based), freed through pxlib's own allocator.
  std::vector<PxValue> record(int recno) {
    pxval_t** vals = PX_retrieve_record(doc_, recno);
    if (!vals) throw std::runtime_error("PX_retrieve_record " + std::to_string(recno) + ": " + lastError());
    std::vector<PxValue> out;
    const int n = numFields();
    for (int i = 0; i < n; ++i) {
      pxval_t* v = vals[i];
      PxValue pv;
      pv.isnull = v->isnull != 0;
      pv.type = v->type;
      switch (v->type) {
        case pxfAlpha:
        case pxfBytes:
        case pxfBCD:
        case pxfMemoBLOb:
        case pxfBLOb:
        case pxfFmtMemoBLOb:
        case pxfOLE:
        case pxfGraphic:
          if (!v->isnull && v->value.str.val)
            pv.str.assign(v->value.str.val, static_cast<std::size_t>(v->value.str.len));
          if (v->value.str.val) doc_->free(doc_, v->value.str.val);
          break;
        case pxfCurrency:
        case pxfNumber:
        case pxfTimestamp:
          pv.dval = v->value.dval;
          break;
        default:
          pv.lval = v->value.lval;
          break;
      }
      doc_->free(doc_, v);
      out.push_back(std::move(pv));
    }
    doc_->free(doc_, vals);
    return out;
  }

  std::string lastError() const { return errors_.empty() ? std::string("(no message)") : errors_.back(); }

  void MarkOpen() { open_ = true; }

 private:
  pxdoc_t* doc_ = nullptr;
  bool open_ = false;
  std::vector<std::string> errors_;
};

}  // namespace pmx::pxlibtest
