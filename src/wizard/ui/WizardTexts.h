#pragma once

#include <QString>

namespace ui {

// Design values the wizard's texts are made of. The suffix and example names are reserved
// domains, so no example ever points at somebody's real site.
namespace WizardTexts {

// The local-site suffix the design shows until start-up sets the preference's suffix.
inline const QString designSuffix = QStringLiteral(".test");
// The suffix without its dot, in capitals ("TEST"), as the lead texts spell it out.
inline QString designSuffixWord()
{
    return designSuffix.mid(1).toUpper();
}
// The example site name of the site-name fields (without the suffix).
inline const QString exampleSiteName = QStringLiteral("www.example");
// The example live domain of the export page.
inline const QString exampleDomain = QStringLiteral("www.example.com");

} // namespace WizardTexts

} // namespace ui
