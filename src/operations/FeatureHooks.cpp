/*
 * Keeps the single hooks object, creating a do-nothing one on first use when none, or a null, was
 * installed.
 */
#include "FeatureHooks.h"

namespace operations {

namespace {
std::shared_ptr<FeatureHooks> s_features;
} // namespace

FeatureHooks &FeatureHooks::current()
{
    if (!s_features)
        s_features = std::make_shared<FeatureHooks>();
    return *s_features;
}

void FeatureHooks::install(std::shared_ptr<FeatureHooks> hooks)
{
    s_features = std::move(hooks);
}

} // namespace operations
