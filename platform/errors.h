#pragma once
/// The platform's error kinds. Each message is written once, where the fault is found;
/// callers pass errors up unchanged (at most adding the file name). The programs' default
/// handler shows `what()` in the standard error box and carries on.
#include <stdexcept>
#include <string>

namespace platform {

/// Base of every error the platform raises.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A file cannot be opened: names the file and the system's reason.
class FileOpenError : public Error {
 public:
  using Error::Error;
};

/// A file cannot be created or written (the save target); names the file and the reason.
class FileWriteError : public Error {
 public:
  using Error::Error;
};

/// A stream holds fewer bytes than a read asked for.
class StreamReadError : public Error {
 public:
  using Error::Error;
};

/// The bytes are not a valid picture of the kind asked for ("Bitmap image is not valid").
class InvalidGraphicError : public Error {
 public:
  using Error::Error;
};

/// A picture file's extension is not one the picture loader knows.
class UnknownExtensionError : public Error {
 public:
  using Error::Error;
};

/// An operation on a graphic that its state does not allow, e.g. a scan line out of range.
class InvalidGraphicOperation : public Error {
 public:
  using Error::Error;
};

/// A value cannot be converted: a text that is no integer, an icon copied into a bitmap.
class ConversionError : public Error {
 public:
  using Error::Error;
};

/// libjpeg refused the data; carries the decoder's message number.
class JpegError : public Error {
 public:
  JpegError(int code, const std::string& text)
      : Error("JPEG error #" + std::to_string(code) + (text.empty() ? "" : ": " + text)), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

/// A picture too large to hold in memory, or an allocation that failed.
class OutOfMemoryError : public Error {
 public:
  using Error::Error;
};

}  // namespace platform
