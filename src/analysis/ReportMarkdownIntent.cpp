#include "ReportMarkdownIntent.h"

std::optional<ReportMarkdownIntent::Component>
ReportMarkdownIntent::first(Component::Kind kind) const {
    for (const Component &component : components) {
        if (component.kind == kind)
            return component;
    }
    return std::nullopt;
}
