#pragma once

#include <memory>

class XAMPP;

// Module properties shared across the program.
namespace Common {

// The service object, made at start-up and kept until the end.
extern std::shared_ptr<XAMPP> myXAMPP;

} // namespace Common
