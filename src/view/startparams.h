#pragma once
// What another program or the address book hands the navigator at start: a command line split
// into arguments, and the contacts file, read record by record. Main thread only.
#include <cstdio>
#include <string>
#include <vector>

// Arguments end at blanks or tabs; one that begins with a double quote runs to the next one
// (both dropped) and is lost when none follows; a backslash keeps the next character ordinary
// (and stays). The count of arguments.
int SplitCommandLine(const char16_t* pLine, std::vector<std::u16string>& args);
bool IsAllDigits(const char16_t* pText);          // non-empty and only 0..9
bool LooksLikePhoneNumber(const char16_t* pText); // "+", a digit, or "(" and a digit first

enum {
    CONTACT_FIELDS = 39,
    CONTACT_FIELD_CHARS = 512, // a field's characters, terminator included; longer ones are cut
    CONTACT_NAME = 1,
    CONTACT_ADDITION = 27, // the name addition shown with the second address
};

// The contacts file: records of 39 fields, each field's bytes ended by a 0 byte, each byte one
// character (Latin-1). A record cut short by the end of the file is not read.
class ContactRecord
{
public:
    // Opens the file of that host path; a file that cannot be opened gives no records.
    explicit ContactRecord(const char* szHostPath);
    ~ContactRecord();
    ContactRecord(const ContactRecord&) = delete;
    ContactRecord& operator=(const ContactRecord&) = delete;

    bool IsOpen() const { return pFile != nullptr; }
    bool Rewind(); // false when the file is not open
    bool ReadRecord();
    // The next field, or false at the end of the file (nothing read then).
    bool ReadField(std::u16string& field);
    const char16_t* GetField(int i) const; // "" outside the fields
    // Field 8 when it looks like a phone number, else field 35 when it does, else field 7.
    const char16_t* GetPhone() const;

private:
    std::u16string aFields[CONTACT_FIELDS];
    FILE* pFile = nullptr;
};
