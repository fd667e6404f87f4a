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

std::optional<QString> stringOf(const std::expected<AXValue, AXError>& read)
{
    if (!read)
        return std::nullopt;
    if (const QString* s = std::get_if<QString>(&*read))
        return *s;
    return std::nullopt;
}

TEST(AtspiVocabulary, RolesAndSubrolesTranslateToTheLogicsNames)
{
    struct Row {
        const char* atspi;
        const char* role;
        const char* subrole; // null: no value
    };
    const Row rows[] = {
        {"text", "AXTextField", nullptr},
        {"entry", "AXTextField", nullptr},
        {"password text", "AXTextField", "AXSecureTextField"},
        {"paragraph", "AXTextArea", nullptr},
        {"document text", "AXTextArea", nullptr},
        {"combo box", "AXComboBox", nullptr},
        {"frame", "AXWindow", nullptr},
        {"window", "AXWindow", nullptr},
        {"dialog", "AXWindow", nullptr},
        {"application", "AXApplication", nullptr},
        {"push button", "AXUnknown", nullptr},
        {"label", "AXUnknown", nullptr},
        {"", "AXUnknown", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.atspi);
        const AXElementRef e = element(node(QString::fromLatin1(row.atspi)));
        EXPECT_EQ(stringOf(e->copyAttributeValue(QStringLiteral("AXRole"))), QString::fromLatin1(row.role));
        const auto subrole = e->copyAttributeValue(QStringLiteral("AXSubrole"));
        if (row.subrole)
            EXPECT_EQ(stringOf(subrole), QString::fromLatin1(row.subrole));
        else
            EXPECT_EQ(subrole, std::unexpected(AXError::noValue));
    }
}

TEST(AtspiVocabulary, StatesTextAndRelativesAnswerAsAttributes)
{
    auto window = node(QStringLiteral("frame"));
    auto parent = node(QStringLiteral("filler"));
    auto focus = node(QStringLiteral("entry"));
    focus->windowNode = window;
    auto field = node(QStringLiteral("entry"));
    field->editable = false;
    field->enabled = true;
    field->focused = true;
    field->content = QStringLiteral("Grüße");
    field->parentNode = parent;
    field->windowNode = window;
    field->focusNode = focus;
    const AXElementRef e = element(field);

    EXPECT_EQ(e->copyAttributeValue(QStringLiteral("AXIsEditable")), AXValue(false));
    EXPECT_EQ(e->copyAttributeValue(QStringLiteral("AXEnabled")), AXValue(true));
    EXPECT_EQ(e->copyAttributeValue(QStringLiteral("AXFocused")), AXValue(true));
    EXPECT_EQ(stringOf(e->copyAttributeValue(QStringLiteral("AXValue"))), QStringLiteral("Grüße"));
    EXPECT_EQ(e->processIdentifier(), 4242);

    struct Relative {
        const char* attribute;
        AtspiNodeRef expected;
    };
    for (const Relative& r : {Relative{"AXParent", parent}, Relative{"AXWindow", window},
             Relative{"AXFocusedUIElement", focus}, Relative{"AXFocusedWindow", window}}) {
        SCOPED_TRACE(r.attribute);
        const auto read = e->copyAttributeValue(QString::fromLatin1(r.attribute));
        ASSERT_TRUE(read);
        const AXElementRef* found = std::get_if<AXElementRef>(&*read);
        ASSERT_TRUE(found && *found);
        EXPECT_TRUE((*found)->isSameElement(*element(r.expected)));
        EXPECT_FALSE((*found)->isSameElement(*e));
    }

    // The logic's own names for things AT-SPI does not have.
    for (const char* unsupported : {"AXManualAccessibility", "AXFrontmost", "AXMain", "AXEditableAncestor",
             "AXSelectedTextRange"})
        EXPECT_EQ(e->copyAttributeValue(QString::fromLatin1(unsupported)), std::unexpected(AXError::attributeUnsupported))
            << unsupported;
}

TEST(AtspiVocabulary, MissingValuesAreNoValueOnALiveObjectAndInvalidOnAGoneOne)
{
    auto live = node(QStringLiteral("entry"));
    live->content.reset();
    const AXElementRef liveElement = element(live);
    for (const char* attribute : {"AXValue", "AXParent", "AXWindow", "AXFocusedUIElement", "AXFocusedWindow"})
        EXPECT_EQ(liveElement->copyAttributeValue(QString::fromLatin1(attribute)), std::unexpected(AXError::noValue))
            << attribute;

    auto gone = node(QStringLiteral("entry"));
    gone->defunct = true;
    const AXElementRef goneElement = element(gone);
    for (const char* attribute : {"AXRole", "AXSubrole", "AXIsEditable", "AXEnabled", "AXFocused", "AXValue",
             "AXParent", "AXWindow", "AXFocusedUIElement"})
        EXPECT_EQ(goneElement->copyAttributeValue(QString::fromLatin1(attribute)),
            std::unexpected(AXError::invalidUIElement))
            << attribute;
    EXPECT_EQ(goneElement->isAttributeSettable(QStringLiteral("AXFocused")), std::unexpected(AXError::invalidUIElement));
    EXPECT_EQ(goneElement->setAttributeValue(QStringLiteral("AXFocused"), AXValue(true)), AXError::invalidUIElement);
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

TEST(AtspiVocabulary, WritingFocusedTrueGrabsTheFocusAndNothingElseIsWritable)
{
    struct Row {
        const char* attribute;
        AXValue value;
        bool grabSucceeds;
        AXError expected;
        int grabs;
    };
    const Row rows[] = {
        {"AXFocused", AXValue(true), true, AXError::success, 1},
        {"AXFocused", AXValue(true), false, AXError::cannotComplete, 1},
        {"AXFocused", AXValue(false), true, AXError::attributeUnsupported, 0},
        {"AXFocused", AXValue(QStringLiteral("yes")), true, AXError::illegalArgument, 0},
        {"AXValue", AXValue(QStringLiteral("typed")), true, AXError::attributeUnsupported, 0},
        {"AXManualAccessibility", AXValue(true), true, AXError::attributeUnsupported, 0},
        {"AXFrontmost", AXValue(true), true, AXError::attributeUnsupported, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attribute);
        auto n = node(QStringLiteral("entry"));
        n->grabSucceeds = row.grabSucceeds;
        const AXElementRef e = element(n);
        EXPECT_EQ(e->setAttributeValue(QString::fromLatin1(row.attribute), row.value), row.expected);
        EXPECT_EQ(n->grabs, row.grabs);
        EXPECT_EQ(e->isAttributeSettable(QString::fromLatin1(row.attribute)),
            QString::fromLatin1(row.attribute) == QLatin1String("AXFocused"));
    }
    auto n = node(QStringLiteral("frame"));
    EXPECT_EQ(element(n)->performAction(QStringLiteral("AXRaise")), AXError::attributeUnsupported);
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
