// How schema types and literals are spelled in the generated C++.
#pragma once

#include "Builtins.h"
#include "Model.h"

#include <string>

namespace Zelc {

std::string upperFirst(std::string s);

// The C++ name of a type as seen from inside namespace `ns`: short within its own namespace,
// qualified elsewhere.
std::string cppType(Type const* t, std::string const& ns);
// How an argument of the type is passed: by value or by const reference.
std::string cppParam(Type const* t, std::string const& ns);
// The parameter type of a key or constructor parameter (`param const E` passes Zel::Ptr<E const>).
std::string cppParamOf(Attr const& a, std::string const& ns);
// How a collection key is passed: as an argument, and a record of small members (numbers, single
// values, enumerations, interface ids) by value as well.
std::string cppKeyParam(Type const* t, std::string const& ns);
// Entities are held by counted pointer.
std::string cppHeld(Type const* t, std::string const& ns);
// A C++ expression for a schema literal of the type (empty literal: the type's default).
std::string cppLiteral(Literal const& lit, Type const* t, std::string const& ns);
// A C++ string literal.
std::string quote(std::string const& s);

bool isBuiltin(Type const* t, char const* name);
bool isText(Type const* t);  // String8 or Name

// How a record or entity member is written to and read from the attribute log.
std::string logRead(Type const* t, std::string const& ns, char const* in);
bool hasLogForm(Type const* t);

}  // namespace Zelc
