#include <QtTest/QtTest>

#include "TestHome.h"
#include "gpu/BufferView.h"

using namespace gpu;
using Stream::Format;

class StreamFormatTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keysFollowSlotOrder();
    void channelSummary();
    void replaceAndMissing();
    void refusedSlotsAndChannels_data();
    void refusedSlotsAndChannels();
    void defaultElements();
};

void StreamFormatTests::keysFollowSlotOrder() {
    Format format;
    QVERIFY(format.setAttribute(3, 1, Element::fromValue(0x0089), 0x1c, Stream::PER_INSTANCE));
    QVERIFY(format.setAttribute(0, 0, Element::fromValue(0x0106)));
    QCOMPARE(format.getKey(), std::string("0000010600") + "030100891c1");
    Format same;
    same.setAttribute(0, 0, Element::fromValue(0x0106));
    same.setAttribute(3, 1, Element::fromValue(0x0089), 0x1c, Stream::PER_INSTANCE);
    QCOMPARE(same.getKey(), format.getKey());
}

void StreamFormatTests::channelSummary() {
    Format format;
    format.setAttribute(Stream::TEXCOORD0, 0, Element::fromValue(0x0089), 12);
    format.setAttribute(Stream::POSITION, 0, Element::fromValue(0x0106), 0);
    const auto& channel = format.getChannels().at(0);
    QCOMPARE(channel._stride, uint64_t(20));
    QCOMPARE(channel._netSize, uint64_t(20));
    QCOMPARE(channel._slots, (std::vector<Stream::Slot>{0, 3}));
    format.setAttribute(Stream::COLOR, 0, Element::fromValue(0x6983), 32);
    QCOMPARE(format.getChannels().at(0)._stride, uint64_t(36));
    QCOMPARE(format.getChannels().at(0)._netSize, uint64_t(24));
    QCOMPARE(format.getElementTotalSize(), uint64_t(24));
}

void StreamFormatTests::replaceAndMissing() {
    Format format;
    format.setAttribute(2, 0, Element::fromValue(0x0106));
    format.setAttribute(2, 4, Element::fromValue(0x0187), 8);
    QCOMPARE(format.getAttributes().size(), size_t(1));
    QCOMPARE(format.getAttribute(2)._channel, uint8_t(4));
    QCOMPARE(format.getChannels().count(0), size_t(0));
    const Stream::Attribute missing = format.getAttribute(7);
    QCOMPARE(missing._slot, Stream::Slot(0));
    QCOMPARE(missing._element.getRaw(), uint16_t(0x0106));
}

void StreamFormatTests::refusedSlotsAndChannels_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("channel");
    QTest::newRow("slot 11") << 11 << 0;
    QTest::newRow("draw-call slot") << 15 << 0;
    QTest::newRow("channel 15") << 0 << 15;
    QTest::newRow("channel 255") << 1 << 255;
}

void StreamFormatTests::refusedSlotsAndChannels() {
    QFETCH(int, slot);
    QFETCH(int, channel);
    Format format;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused attribute"));
    QVERIFY(!format.setAttribute(Stream::Slot(slot), uint8_t(channel), Element::fromValue(0x0106)));
    QVERIFY(format.getAttributes().empty());
    QVERIFY(format.getKey().empty());
}

void StreamFormatTests::defaultElements() {
    const uint16_t expected[] = {0x0106, 0x0106, 0x6983, 0x0089, 0x0106, 0x0187,
                                 0x0187, 0x0089, 0x0187, 0x0187, 0x0187};
    const Element* elements = Stream::getDefaultElements();
    for (int slot = 0; slot < Stream::NUM_INPUT_SLOTS; ++slot) {
        QCOMPARE(elements[slot].getRaw(), expected[slot]);
    }
    QCOMPARE(elements[2].getSize(), 4u);
    QCOMPARE(elements[5].getSize(), 16u);
}

ZORB_TEST_MAIN(StreamFormatTests)
#include "StreamFormatTests.moc"
