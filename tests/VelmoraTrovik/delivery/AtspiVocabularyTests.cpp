#include "VelmoraTrovik/delivery/AccessibilityWriter.h"
#include "VelmoraTrovik/adapters/delivery/AtspiAccessibilityElement.h"
#include "VelmoraTrovik/adapters/delivery/AtspiVocabulary.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// An object of the accessibility bus scripted by the test.
struct ScriptedNode final : AtspiNode {
    std::optional<qint32> pid = 4242;
    std::optional<QString> role = QStringLiteral("entry");
    bool defunct = false;
    bool editable = true;
    bool enabled = true;
    bool focused = false;
    std::optional<QString> content = QStringLiteral("hello");
    bool grabSucceeds = true;
    int grabs = 0;
    AtspiNodeRef parentNode, windowNode, focusNode;
    std::optional<std::chrono::milliseconds> timeout;

    std::optional<qint32> processIdentifier() const override { return defunct ? std::nullopt : pid; }
    std::optional<QString> roleName() const override { return defunct ? std::nullopt : role; }
    bool isDefunct() const override { return defunct; }
    bool isEditable() const override { return !defunct && editable; }
    bool isEnabled() const override { return !defunct && enabled; }
    bool isFocused() const override { return !defunct && focused; }
    std::optional<QString> text() const override { return defunct ? std::nullopt : content; }
    bool grabFocus() override
    {
        ++grabs;
        return !defunct && grabSucceeds;
    }
    AtspiNodeRef parent() const override { return parentNode; }
    AtspiNodeRef window() const override { return windowNode; }
    AtspiNodeRef focusedElement() const override { return focusNode; }
    bool isSameNode(const AtspiNode& other) const override { return &other == this; }
    void setCallTimeout(std::chrono::milliseconds t) override { timeout = t; }
};

std::shared_ptr<ScriptedNode> node(const QString& role, qint32 pid = 4242)
{
    auto n = std::make_shared<ScriptedNode>();
    n->role = role;
    n->pid = pid;
    return n;
}

AXElementRef element(const AtspiNodeRef& n) { return AtspiAccessibilityElement::wrap(n); }

TEST(AtspiVocabulary, RolesAndSubrolesTranslateToTheLogicsKinds)
{
    using R = AccessibleRole;
    using S = AccessibleSubrole;
    struct Row {
        const char* atspi;
        AccessibleRole role;
        AccessibleSubrole subrole;
    };
    const Row rows[] = {
        { "text", R::textField, S::none },
        { "entry", R::textField, S::none },
        { "password text", R::textField, S::secureTextField },
        { "paragraph", R::textArea, S::none },
        { "document text", R::textArea, S::none },
        { "combo box", R::comboBox, S::none },
        { "frame", R::window, S::none },
        { "window", R::window, S::none },
        { "dialog", R::window, S::none },
        { "application", R::application, S::none },
        { "push button", R::other, S::none },
        { "label", R::other, S::none },
        { "", R::other, S::none },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.atspi);
        const AXElementRef e = element(node(QString::fromLatin1(row.atspi)));
        EXPECT_EQ(e->role(), row.role);
        const auto target = e->target();
        ASSERT_TRUE(target);
        EXPECT_EQ(target->role, row.role);
        EXPECT_EQ(target->subrole, row.subrole);
    }
}

TEST(AtspiVocabulary, StatesTextAndRelativesAnswerAsTypedFields)
{
    auto window = node(QStringLiteral("frame"));
    auto parent = node(QStringLiteral("filler"));
    auto focus = node(QStringLiteral("entry"));
    focus->windowNode = window;
    auto field = node(QStringLiteral("entry"));
    field->editable = false;
    field->enabled = true;
    field->content = QStringLiteral("Grüße");
    field->parentNode = parent;
    field->windowNode = window;
    field->focusNode = focus;
    const AXElementRef e = element(field);

    AccessibleTarget expected;
    expected.role = AccessibleRole::textField;
    expected.isEnabled = true;
    expected.isEditable = false;
    expected.isSelectionSettable = false;
    EXPECT_EQ(e->target(), expected);
    EXPECT_EQ(e->value(), QStringLiteral("Grüße"));
    EXPECT_EQ(e->processIdentifier(), 4242);

    struct Relative {
        AccessibleRelation relation;
        AtspiNodeRef expected;
    };
    for (const Relative& r :
        { Relative { AccessibleRelation::parent, parent }, Relative { AccessibleRelation::window, window },
            Relative { AccessibleRelation::focusedElement, focus },
            Relative { AccessibleRelation::focusedWindow, window } }) {
        SCOPED_TRACE(int(r.relation));
        const AXElementRef found = e->related(r.relation);
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->isSameElement(*element(r.expected)));
        EXPECT_FALSE(found->isSameElement(*e));
    }

    // What AT-SPI does not have.
    EXPECT_EQ(e->related(AccessibleRelation::editableAncestor), nullptr);
    EXPECT_EQ(e->related(AccessibleRelation::highestEditableAncestor), nullptr);
    EXPECT_EQ(e->exposesElementTree(), std::nullopt);
}

TEST(AtspiVocabulary, MissingValuesAreNoValueOnALiveObjectAndInvalidOnAGoneOne)
{
    auto live = node(QStringLiteral("entry"));
    live->content.reset();
    const AXElementRef liveElement = element(live);
    EXPECT_EQ(liveElement->value(), std::unexpected(AXError::noValue));
    for (AccessibleRelation relation : { AccessibleRelation::parent, AccessibleRelation::window,
             AccessibleRelation::focusedElement, AccessibleRelation::focusedWindow })
        EXPECT_EQ(liveElement->related(relation), nullptr) << int(relation);

    auto gone = node(QStringLiteral("entry"));
    gone->defunct = true;
    const AXElementRef goneElement = element(gone);
    EXPECT_EQ(goneElement->role(), std::unexpected(AXError::invalidUIElement));
    EXPECT_EQ(goneElement->target(), std::unexpected(AXError::invalidUIElement));
    EXPECT_EQ(goneElement->value(), std::unexpected(AXError::invalidUIElement));
    EXPECT_EQ(goneElement->focus(), AXError::invalidUIElement);
    // The paste logic reads a gone field as an invalid element, not as an
    // unreadable value.
    AccessibilityWriter::TargetContext target;
    target.processIdentifier = 4242;
    target.focusedElement = goneElement;
    EXPECT_EQ(AccessibilityWriter::readCapturedElementValue(target),
        AccessibilityWriter::AXValueObservation::invalidElement());
    target.focusedElement = liveElement;
    EXPECT_EQ(AccessibilityWriter::readCapturedElementValue(target),
        AccessibilityWriter::AXValueObservation::unavailable());
}

TEST(AtspiVocabulary, FocusGrabsTheFocusAndNoOtherRequestIsSupported)
{
    for (bool grabSucceeds : { true, false }) {
        auto n = node(QStringLiteral("entry"));
        n->grabSucceeds = grabSucceeds;
        EXPECT_EQ(element(n)->focus(), grabSucceeds ? AXError::success : AXError::cannotComplete);
        EXPECT_EQ(n->grabs, 1);
    }
    auto n = node(QStringLiteral("frame"));
    const AXElementRef e = element(n);
    EXPECT_EQ(e->raise(), AXError::attributeUnsupported);
    EXPECT_EQ(e->makeMain(), AXError::attributeUnsupported);
    EXPECT_EQ(e->makeFrontmost(), AXError::attributeUnsupported);
    EXPECT_EQ(e->focusWindow(e), AXError::attributeUnsupported);
    EXPECT_EQ(e->exposeElementTree(), AXError::attributeUnsupported);
    EXPECT_EQ(n->grabs, 0);
}

TEST(AtspiVocabulary, MessagingTimeoutBecomesTheCallTimeoutInMilliseconds)
{
    auto n = node(QStringLiteral("entry"));
    const AXElementRef e = element(n);
    e->setMessagingTimeout(0.25);
    EXPECT_EQ(n->timeout, std::chrono::milliseconds(250));
    e->setMessagingTimeout(0.0001);
    EXPECT_EQ(n->timeout, std::chrono::milliseconds(1)) << "never rounded down to no time-out";
    e->setMessagingTimeout(1e300);
    EXPECT_EQ(n->timeout, std::chrono::milliseconds(600000));
    n->timeout.reset();
    e->setMessagingTimeout(0);
    e->setMessagingTimeout(-1);
    EXPECT_FALSE(n->timeout);
}

// The logic's editability rule applied through the translation.
TEST(AtspiVocabulary, TheLogicFindsEditableFieldsAndTheirWindowThroughTheTranslation)
{
    struct Row {
        const char* role;
        bool editable;
        bool enabled;
        bool expected;
    };
    const Row rows[] = {
        {"entry", true, true, true},
        {"document text", true, true, true},
        {"combo box", true, true, true},
        {"text", false, true, false}, // a read-only label-like text
        {"entry", true, false, false}, // disabled
        {"push button", true, true, true}, // editable state wins over the role
        {"push button", false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.role << " editable=" << row.editable << " enabled=" << row.enabled);
        auto n = node(QString::fromLatin1(row.role));
        n->editable = row.editable;
        n->enabled = row.enabled;
        EXPECT_EQ(AccessibilityWriter::isEditableElement(element(n), 4242), row.expected);
        EXPECT_FALSE(AccessibilityWriter::isEditableElement(element(n), 4243)) << "another process";
    }

    auto frame = node(QStringLiteral("frame"));
    auto panel = node(QStringLiteral("panel"));
    panel->parentNode = frame;
    auto field = node(QStringLiteral("entry"));
    field->parentNode = panel;
    auto inner = node(QStringLiteral("label"));
    inner->editable = false;
    inner->parentNode = field;
    // Focus on a child of a field resolves to the field.
    const AXElementRef editable = AccessibilityWriter::editableElement(element(inner), 4242);
    ASSERT_TRUE(editable);
    EXPECT_TRUE(editable->isSameElement(*element(field)));
    // Without a window attribute the window is found among the ancestors.
    const AXElementRef window = AccessibilityWriter::containingWindow(element(field));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isSameElement(*element(frame)));
}

TEST(AtspiVocabulary, OnlyTheLogicsPasteKeystrokeIsPostedAndOutcomesMapOneToOne)
{
    EXPECT_TRUE(AtspiVocabulary::isPasteKeystroke(AccessibilityWriter::pasteShortcutSteps));
    const QList<PasteShortcutStep> paste = AccessibilityWriter::pasteShortcutSteps;
    QList<QList<PasteShortcutStep>> others;
    others.append(QList<PasteShortcutStep>{});
    others.append(paste.mid(0, 3)); // Command left held
    QList<PasteShortcutStep> c = paste;
    c[1].virtualKey = 8; // Command+C
    c[2].virtualKey = 8;
    others.append(c);
    QList<PasteShortcutStep> noModifier = paste;
    noModifier[1].flags = 0;
    others.append(noModifier);
    QList<PasteShortcutStep> swapped = paste;
    std::swap(swapped[0], swapped[1]);
    others.append(swapped);
    for (const auto& steps : others)
        EXPECT_FALSE(AtspiVocabulary::isPasteKeystroke(steps)) << steps.size();

    struct Row {
        PasteKeystrokeOutcome x11;
        KeyEventPostOutcome desktop;
    };
    const Row rows[] = {
        {PasteKeystrokeOutcome::posted, KeyEventPostOutcome::posted},
        {PasteKeystrokeOutcome::targetLost, KeyEventPostOutcome::targetNotActive},
        {PasteKeystrokeOutcome::unavailable, KeyEventPostOutcome::buildFailed},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AtspiVocabulary::keyEventOutcome(row.x11), row.desktop) << int(row.x11);
}

} // namespace
} // namespace velmora
