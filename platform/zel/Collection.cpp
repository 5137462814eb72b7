#include <zel/Collection.h>

namespace Zel {

void throwNullValidPtr() { throwRangeException("null ValidPtr"); }

void throwNullMutatorParameter(char const* attr, char const* qualifiedClass) {
  throwRangeException(String8("null _") + attr + " parameter to mutator for " + qualifiedClass + "::" + attr +
                      " not allowed");
}

namespace Detail {

void throwParameterInUse(Entity const& member, char const* attr, String8 const& requested, String8 const& stored) {
  String8 name = valueToStrep(member.name());
  throwNameInUseException("Reinstantiating the entity with name " + name + " where constructor parameter attribute _" +
                          attr + " has a different value of " + requested + " than the current value of " + stored +
                          " not allowed");
}

}  // namespace Detail
}  // namespace Zel
