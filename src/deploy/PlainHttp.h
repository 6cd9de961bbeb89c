#pragma once

#include <QString>

namespace deploy::PlainHttp {

// Whether the live site's endpoint may be used: always for https; for plain http only once the
// user has agreed, in a question naming what would travel in clear (the administrator's login,
// the live database password the server details carry, and every deployed file and database
// part). The answer holds for that scheme, host and port until the program ends; No is asked
// again next time.
bool agreed(const QString &url);

// Forgets every agreement (for a fresh start, as the tests need).
void forget();

} // namespace deploy::PlainHttp
