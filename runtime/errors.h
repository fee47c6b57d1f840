// The error classes that the original runtime raised and that the conversion's callers tell
// apart: conversion errors, list-index errors and the floating-point faults.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace pmx {

// A text that is not a number of the expected kind ("'abc' is not a valid floating point value").
// The text is kept whole beside what(), which a NUL byte inside the quoted value would cut.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& text) : std::runtime_error(text), text_(text) {}
  explicit EConvertError(const char* text) : EConvertError(std::string(text)) {}
  const std::string& text() const { return text_; }
  // When the text is a line of a curve as stored (its raw memo text): that line's number, from 1;
  // 0 when the text is no such line. Set by the curve conversion where it reads the line.
  std::size_t curveLine() const { return curveLine_; }
  void SetCurveLine(std::size_t line) { curveLine_ = line; }

 private:
  std::string text_;
  std::size_t curveLine_ = 0;
};

// An index outside an ordered list ("List index out of bounds (5)").
class EListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  static EListError IndexOutOfBounds(long long index) {
    return EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
};

// Base of the floating-point faults that the original unit raised instead of producing
// infinities or NaNs.
class EMathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A nonzero value divided by zero.
class EZeroDivide : public EMathError {
 public:
  EZeroDivide() : EMathError("Floating point division by zero") {}
};

// 0/0, the square root of a negative number and the like.
class EInvalidOp : public EMathError {
 public:
  EInvalidOp() : EMathError("Invalid floating point operation") {}
};

// A result too large for the variable it is stored in.
class EOverflow : public EMathError {
 public:
  EOverflow() : EMathError("Floating point overflow") {}
};

}  // namespace pmx
