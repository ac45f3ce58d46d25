// Small services of the platform client: platform codes and names, the service code (a
// diagnostic text of the configuration and versions) and the customer-service address.
#pragma once

#include <string>

// "0330" google, "0231" fb, "0325" twitter, "0488" vk; "" for any other code.
std::wstring platform_code_to_name(const std::wstring& code);
// The reverse, with "email" and every unknown name giving "0001".
std::wstring platform_name_to_code(const std::wstring& name);
// The value and "|"; "-|" for an empty value.
std::wstring append_field(const std::wstring& value);
// Base64 of the joined configuration, device and version fields, in lines of 72.
std::wstring build_service_code();

// Set by build_customer_service_url; read right after it by the customer-service operation.
// Both run on the game's thread of that call; two such calls must not overlap.
extern std::wstring customerServiceUrl;
void build_customer_service_url();
