#include "Common.h"

namespace Common {

std::shared_ptr<XAMPP> myXAMPP;

} // namespace Common
