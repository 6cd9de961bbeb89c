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
// The end of the site-name instructions of the create and import pages: what the suffix is, and
// where the site's files go.
inline QString suffixAndFolderNote()
{
    return designSuffix + QStringLiteral(" (dot ") + designSuffixWord()
        + QStringLiteral(") top level domain extension. The ") + designSuffix
        + QStringLiteral(" is a reserved top level domain and will only exist on your local "
                         "computer.\n\nUse the 'Browse' button to specify a path on your "
                         "computer to store your website's unique files or you may use the "
                         "suggested path.");
}
// The example site name of the site-name fields (without the suffix).
inline const QString exampleSiteName = QStringLiteral("www.example");
// The example live domain of the export page.
inline const QString exampleDomain = QStringLiteral("www.example.com");

} // namespace WizardTexts

} // namespace ui
