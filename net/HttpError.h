#pragma once
// What the HTTP client and its address helpers raise.
#include <stdexcept>

class EHttpError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
// The server answered, but not with what was asked for (an error status, a range not where asked).
class EHttpAnswer : public EHttpError {
public:
  using EHttpError::EHttpError;
};
// The transfer was stopped by its owner.
class EHttpStopped : public EHttpError {
public:
  using EHttpError::EHttpError;
};
