#pragma once

// Stand-in for the menu until the UI lands: the checkable options the application reads.

#include <QtCore/QSet>
#include <QtCore/QString>

namespace MenuOption {
const QString CenterPlayerInView = "Center Player In View";
}

class Menu {
public:
    static Menu& getInstance() {
        static Menu menu;
        return menu;
    }

    bool isOptionChecked(const QString& option) const { return _checked.contains(option); }
    void setIsOptionChecked(const QString& option, bool checked) {
        if (checked) {
            _checked.insert(option);
        } else {
            _checked.remove(option);
        }
    }

private:
    QSet<QString> _checked;
};
