// Which names sfxpack lets into a package. The bootstrapper writes every entry directly into
// its workspace under the entry's name, so a name must be a bare Windows file name that the
// package's 8-bit directory text can carry.
#pragma once
#include <string>
#include <vector>

// True when `name` can be an entry name: one the reader's IsBareFileName accepts, without the
// characters Windows refuses in file names, at most 255 characters, within ISO 8859-1. Then
// `latin1` holds its 8-bit form. Otherwise `reason` completes the sentence "entry name 'x' ..."
// ("is not a bare file name", "is a Windows device name", ...).
bool CheckEntryName(const std::wstring& name, std::string& latin1, std::wstring& reason);

// The index of the first name that repeats an earlier one, compared as Windows compares file
// names (letter case ignored), or -1 when all differ.
int FindRepeatedName(const std::vector<std::string>& latin1Names, int& earlierIndex);

