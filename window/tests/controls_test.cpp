// The panel's controls (Controls.h): track bar, buttons, spin edits, combo boxes, colours.
#include "WindowTestSupport.h"

using namespace regionlab;
using namespace regionlab::test;

// Drives the panel's controls as a user would, with keys, clicks and typed text, and compares
// their values, captions and notifications with what is expected. Tests that need controls build
// their own TForm1, so the form's starting values, such as position 30 on TrackBar1, serve as the
// baseline. Effects are also read through the wired handlers: Label3 for the track bar, ListBox1
// for BitBtn5. Tests that depend on the mouse or a popup first show the form and wait until it is
// exposed. The colour and tick conversions are called directly, without a form.
class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    void trackBarKeys_data();
    void trackBarKeys();
    void trackBarLabel();
    void trackBarMouse();
    void buttonKeys_data();
    void buttonKeys();
    void spinEditValue_data();
    void spinEditValue();
    void spinEditStepsAndKeepsTypedText();
    void comboBoxesNeverAddItems();
    void comboBoxSelectionFollowsField_data();
    void comboBoxSelectionFollowsField();
    void colourConversion();
};

// Right and Down raise the position by 1, Left and Up lower it by 1, and the page keys move it by
// 2. Steps stop at the ends of the range 0 to 100: Page Up from 1 gives 0, not -1, and Page Down
// from 99 gives 100.
void ControlsTest::trackBarKeys_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("position");
    QTest::newRow("Right") << 30 << int(Qt::Key_Right) << 31;
    QTest::newRow("Down") << 30 << int(Qt::Key_Down) << 31;
    QTest::newRow("Left") << 30 << int(Qt::Key_Left) << 29;
    QTest::newRow("Up") << 30 << int(Qt::Key_Up) << 29;
    QTest::newRow("Page Down") << 30 << int(Qt::Key_PageDown) << 32;
    QTest::newRow("Page Up") << 30 << int(Qt::Key_PageUp) << 28;
    QTest::newRow("Home") << 30 << int(Qt::Key_Home) << 0;
    QTest::newRow("End") << 30 << int(Qt::Key_End) << 100;
    QTest::newRow("Page Up near the minimum") << 1 << int(Qt::Key_PageUp) << 0;
    QTest::newRow("Page Down near the maximum") << 99 << int(Qt::Key_PageDown) << 100;
    QTest::newRow("Up at the minimum") << 0 << int(Qt::Key_Up) << 0;
    QTest::newRow("Down at the maximum") << 100 << int(Qt::Key_Down) << 100;
}

void ControlsTest::trackBarKeys() {
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, position);
    TForm1 form;
    // For the rows starting at 30 this changes nothing, since the bar already stands there, so the
    // caption checked below can come only from the key.
    form.TrackBar1->setValue(start);
    QTest::keyClick(form.TrackBar1, Qt::Key(key));
    QCOMPARE(form.TrackBar1->Position(), position);
    QCOMPARE(form.Label3->text(), QString::number(position));
}

void ControlsTest::trackBarLabel() {
    TForm1 form;
    QSignalSpy changes(form.TrackBar1, &TTrackBar::changed);
    QTest::keyClick(form.TrackBar1, Qt::Key_End);
    QCOMPARE(form.Label3->text(), QStringLiteral("100"));
    // A foreign caption makes the next notification visible: only a fresh run of the handler can
    // turn "x" back into "100", as the value itself no longer changes.
    form.Label3->SetCaption(QStringLiteral("x"));
    const qsizetype before = changes.count();
    QTest::keyClick(form.TrackBar1, Qt::Key_Right); // already at the end: still a notification
    QCOMPARE(form.TrackBar1->value(), 100);
    // The test asks for at least one more notification, leaving open how many a single key press
    // sends.
    QVERIFY(changes.count() > before);
    QCOMPARE(form.Label3->text(), QStringLiteral("100"));
}

// A left click on the groove moves the thumb a page toward the pointer; the middle button does
// nothing at all (Qt's styles would jump the thumb to the pointer), not even a notification.
void ControlsTest::trackBarMouse() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TTrackBar* bar = form.TrackBar1;
    QSignalSpy changes(bar, &TTrackBar::changed);
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    // The option describes a thumb at 96 while the bar itself stays at 30, so the style yields a
    // point far to the right of the real thumb without moving it.
    option.sliderPosition = option.sliderValue = 96;
    option.tickPosition = bar->tickPosition();
    const QPoint at = bar->style()
                          ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar)
                          .center(); // where the thumb would be at 96
    // The middle button goes first, while the bar is untouched: the count of 0 and the original
    // caption "Label3" then prove that no notification was sent at all.
    QTest::mouseClick(bar, Qt::MiddleButton, {}, at);
    QTest::mousePress(bar, Qt::MiddleButton, {}, at);
    QTest::mouseMove(bar, at - QPoint(40, 0)); // no drag either
    QTest::mouseRelease(bar, Qt::MiddleButton, {}, at - QPoint(40, 0));
    QCOMPARE(bar->value(), 30);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(form.Label3->text(), QStringLiteral("Label3"));
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
    // One page from 30 toward the pointer is 32; a thumb that jumped to the pointer would land
    // near 96.
    QCOMPARE(bar->value(), 32);
    QCOMPARE(form.Label3->text(), QStringLiteral("32"));
}

// The clicks column is 1 for a key that presses the button and 0 for one that must not. Return
// counts only without Ctrl, and the keypad's Enter is sent with its own modifier, as a real
// keyboard does.
void ControlsTest::buttonKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::newRow("Space") << int(Qt::Key_Space) << 0 << 1;
    QTest::newRow("Return") << int(Qt::Key_Return) << 0 << 1;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
    QTest::newRow("letter") << int(Qt::Key_A) << 0 << 0;
}

void ControlsTest::buttonKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // BitBtn3 has no handler, so the signal itself is counted here; the second half repeats the
    // key on a button whose handler has a visible effect.
    QSignalSpy clicked(form.BitBtn3, &QPushButton::clicked);
    form.BitBtn3->setFocus();
    QTest::keyClick(form.BitBtn3, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked.count(), clicks);

    // The same key on BitBtn5 runs its handler: the log is on only when the key pressed it.
    form.BitBtn5->setFocus();
    QTest::keyClick(form.BitBtn5, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Whatever was logged up to now is dropped, so the list holds just what the next event adds.
    form.ListBox1->clear();
    QEvent user(QEvent::User);
    QCoreApplication::sendEvent(&form, &user);
    // One event sent to the form adds one line when the log is on and none when it is off, which
    // is why the expected number equals clicks.
    QCOMPARE(form.ListBox1->count(), clicks);
}

// A text has a value only if it is an optional single sign followed by the digits 0 to 9 and fits
// 32 signed bits; anything else reads as 0. So "2147483647" is read in full, while "2147483648"
// gives 0 rather than a wrapped or clamped number. Blanks, hexadecimal notation and digits of
// other scripts count as invalid.
void ControlsTest::spinEditValue_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "42" << 42;
    QTest::newRow("plus sign") << "+3" << 3;
    QTest::newRow("negative") << "-17" << -17;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("minus zero") << "-0" << 0;
    QTest::newRow("lone minus") << "-" << 0;
    QTest::newRow("lone plus") << "+" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("trailing letter") << "12a" << 0;
    QTest::newRow("blank before") << " 5" << 0;
    QTest::newRow("two signs") << "--5" << 0;
    QTest::newRow("hexadecimal") << "0x10" << 0;
    QTest::newRow("largest") << "2147483647" << 2147483647;
    QTest::newRow("smallest") << "-2147483648" << int(-2147483648LL);
    QTest::newRow("too large") << "2147483648" << 0;
    QTest::newRow("too small") << "-2147483649" << 0;
    QTest::newRow("very long") << "99999999999999999999999" << 0;
    QTest::newRow("other digits") << QString::fromUtf8("١٢") << 0;
}

void ControlsTest::spinEditValue() {
    QFETCH(QString, text);
    QFETCH(int, value);
    // The parser is checked alone first, then through a control, which tells a parsing failure
    // from one in the control.
    QCOMPARE(TSpinEdit::ValueOf(text), value);
    TForm1 form;
    form.SpinEdit1->SetText(text);
    QCOMPARE(form.SpinEdit1->Value(), value);
    // Reading the value must not rewrite the field: "12a" reads as 0 but is still shown as "12a".
    QCOMPARE(form.SpinEdit1->Text(), text);
}

void ControlsTest::spinEditStepsAndKeepsTypedText() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TSpinEdit* spin = form.SpinEdit1;
    QSignalSpy changes(spin, &TSpinEdit::changed);
    // A lone minus reads as 0, so stepping starts from there: Up gives 1, then two steps down give
    // 0 and -1.
    spin->SetText(QStringLiteral("-"));
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(spin->Text(), QStringLiteral("1"));
    QTest::keyClick(spin, Qt::Key_Down);
    QCOMPARE(spin->Text(), QStringLiteral("0"));
    QTest::keyClick(spin, Qt::Key_Down);
    QCOMPARE(spin->Text(), QStringLiteral("-1"));
    // One notification for SetText and one for each of the three steps.
    QCOMPARE(changes.count(), 4);

    // Typed text stays as typed, also after the focus leaves.
    spin->SetText(QString());
    QTest::keyClicks(spin, QStringLiteral("+3"));
    // Moving the focus and processing the pending events gives the spin edit its chance to tidy
    // the text on leaving, which it must not take.
    form.BitBtn3->setFocus();
    QApplication::processEvents();
    QCOMPARE(spin->Text(), QStringLiteral("+3"));
    QCOMPARE(spin->Value(), 3);
    // A step, unlike a loss of focus, does rewrite the text: "+3" reads as 3 and becomes a plain
    // "4".
    spin->stepBy(1);
    QCOMPARE(spin->Text(), QStringLiteral("4"));

    // No bounds; the 32-bit value wraps.
    spin->SetText(QStringLiteral("2147483647"));
    spin->stepBy(1);
    QCOMPARE(spin->Text(), QStringLiteral("-2147483648"));

    // The inert spin edits and button touch nothing else.
    QCOMPARE(form.ImgView->Scale(), 1.0f);
    QCOMPARE(form.Ido->text(), QStringLiteral("Ido"));
}

// Return on text that matches no item must leave the list at its 7 entries. Item 5 of ComboBox1
// has an empty text, so an empty field can still go with a selected item.
void ControlsTest::comboBoxesNeverAddItems() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.ComboBox1->setFocus();
    form.ComboBox1->lineEdit()->selectAll();
    QTest::keyClicks(form.ComboBox1, QStringLiteral("Something"));
    QTest::keyClick(form.ComboBox1, Qt::Key_Return);
    QCOMPARE(form.ComboBox1->count(), 7);
    form.ComboBox1->setCurrentIndex(5);
    QVERIFY(form.ComboBox1->currentText().isEmpty());
    QCOMPARE(form.ComboBox1->currentIndex(), 5);
}

// The field is matched against the items as it is typed, with upper and lower case kept apart:
// "Magnet" selects item 1, "MAGNET" selects nothing, and "Mag" is completed to "Magnet" and
// selects it. No match means index -1. An emptied field also gives -1, even in ComboBox1, where
// item 5 has an empty text.
void ControlsTest::comboBoxSelectionFollowsField_data() {
    QTest::addColumn<bool>("toolBox");
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("index");
    QTest::newRow("tool: other text") << true << 1 << "xyz"
                                      << "xyz" << -1;
    QTest::newRow("tool: an item's text") << true << 0 << "Magnet"
                                          << "Magnet" << 1;
    QTest::newRow("tool: an item's text in other letters") << true << 0 << "MAGNET"
                                                           << "MAGNET" << -1;
    QTest::newRow("tool: the start of an item's text completes it") << true << 0 << "Mag"
                                                                    << "Magnet" << 1;
    QTest::newRow("tool: more than an item's text") << true << 1 << "Magnets"
                                                    << "Magnets" << -1;
    QTest::newRow("mode: other text") << false << 1 << "xyz"
                                      << "xyz" << -1;
    QTest::newRow("mode: an item's text") << false << 0 << "+Light"
                                          << "+Light" << 3;
    QTest::newRow("mode: an emptied field is no item") << false << 1 << ""
                                                       << "" << -1;
    QTest::newRow("tool: an emptied field is no item") << true << 1 << ""
                                                       << "" << -1;
}

void ControlsTest::comboBoxSelectionFollowsField() {
    QFETCH(bool, toolBox);
    QFETCH(int, before);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, index);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TComboBox* combo = toolBox ? form.ComboBox2 : form.ComboBox1;
    // The starting item is set from the program and checked together with its text, so a later
    // mismatch can be put down to the typing.
    combo->SetItemIndex(before);
    QCOMPARE(combo->ItemIndex(), before);
    QCOMPARE(combo->currentText(), combo->itemText(before));
    // TypeInto selects the whole field first, so the typed text replaces the old item's text
    // instead of being added to it.
    TypeInto(combo, typed);
    QCOMPARE(combo->currentText(), shown);
    QCOMPARE(combo->ItemIndex(), index);

    // Picking from the list selects the item and shows its text, also the one that was
    // current before the typing.
    combo->showPopup();
    auto* list = combo->view();
    // The row is made current in the popup's own list and confirmed with Return there, which takes
    // the path of a user's pick rather than that of SetItemIndex.
    list->setCurrentIndex(list->model()->index(before, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(combo->ItemIndex(), before);
    QCOMPARE(combo->currentText(), combo->itemText(before));

    // Setting the index from the program does the same; -1 empties the field.
    combo->SetItemIndex(-1);
    QCOMPARE(combo->ItemIndex(), -1);
    QVERIFY(combo->currentText().isEmpty());
    combo->SetItemIndex(1);
    QCOMPARE(combo->ItemIndex(), 1);
    QCOMPARE(combo->currentText(), combo->itemText(1));
}

// A TColor keeps red in its lowest byte and a TColor32 keeps it above green and blue, with alpha
// on top. So 0x123456 splits into red 0x56, green 0x34 and blue 0x12, and the result is opaque.
void ControlsTest::colourConversion() {
    QCOMPARE(Color32FromColor(clRed), TColor32(0xFFFF0000u));
    QCOMPARE(Color32FromColor(0x123456), Color32(0x56, 0x34, 0x12, 255));
    const QColor face = QApplication::palette().color(QPalette::Button);
    // clBtnFace stands for a system colour, so the expected value is taken from the palette in use
    // rather than written as a constant.
    QCOMPARE(Color32FromColor(clBtnFace), Color32(face.red(), face.green(), face.blue(), 255));
    QCOMPARE(FromQColor(QColor(1, 2, 3)), TColor(0x030201));
    // The difference is taken modulo 2^32 and read as signed, so it survives the counter's wrap:
    // 4294967290 is 6 short of 2^32, and 6 + 5 = 11. Swapping the readings gives -11.
    QCOMPARE(TickDifference(4294967290u, 5u), 11);
    QCOMPARE(TickDifference(5u, 4294967290u), -11);
}

int RunControlsTest(int argc, char** argv) {
    ControlsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "controls_test.moc"
