#pragma once

namespace velmora {

// A window whose glass surfaces depend on its appearance; told to redraw
// them once a new appearance is in force.
class DocumentGlassAppearanceRefreshing {
public:
    virtual ~DocumentGlassAppearanceRefreshing() = default;
    virtual void refreshDocumentGlassAppearance() = 0;
};

} // namespace velmora
