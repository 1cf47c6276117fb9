#pragma once

#include <QLocale>

// Pins the default locale to American English for the life of the object, so grouped counts read
// "1,234" whatever the machine's locale is.
class EnglishLocale final
{
public:
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() { QLocale::setDefault(m_saved); }
    EnglishLocale(const EnglishLocale &) = delete;
    EnglishLocale &operator=(const EnglishLocale &) = delete;

private:
    QLocale m_saved;
};
