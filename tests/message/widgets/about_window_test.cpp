#include "message/about_window.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tarnbrook {
namespace {

TEST(MessageAboutWindowTest, ShowsTheLineTheSiteLinkAndCloses) {
    MessageAboutWindow about("http://site.example/?a=1&b=2");
    EXPECT_EQ(about.windowTitle(), "About Message");
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(about.layout()->sizeConstraint(), QLayout::SetFixedSize);

    auto* line = about.findChild<QLabel*>("titleLabel");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "Message 1.20 for Tarnbrook Pro");
    auto* link = about.findChild<QLabel*>("siteLink");
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->openExternalLinks());
    EXPECT_EQ(link->text(),
              "<a href=\"http://site.example/?a=1&amp;b=2\">http://site.example/?a=1&amp;b=2</a>");

    about.show();
    auto* close = about.findChild<QPushButton*>("closeButton");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "&Close");
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace tarnbrook
