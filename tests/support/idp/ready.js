// Checks that the provider's discovery answers over HTTPS, trusting only the given CA, and prints
// the variables for the tests: <PREFIX>_ISSUER and, when the provider has its test surface,
// <PREFIX>_ADMIN.   node ready.js <ready file> <CA file> [PREFIX, default CRM_TEST_IDP]
import { readFileSync } from 'node:fs';
import { get } from 'node:https';
import process from 'node:process';

const [readyFile, caFile, prefix = 'CRM_TEST_IDP'] = process.argv.slice(2);
const { issuer, admin } = JSON.parse(readFileSync(readyFile, 'utf8'));
const ca = readFileSync(caFile);

function discovery(attempt) {
  const request = get(`${issuer}/.well-known/openid-configuration`, { ca, timeout: 5000 }, (res) => {
    let body = '';
    res.setEncoding('utf8');
    res.on('data', (chunk) => { body += chunk; });
    res.on('end', () => {
      if (res.statusCode === 200 && JSON.parse(body).issuer === issuer) {
        process.stdout.write(`${prefix}_ISSUER=${issuer}\n${admin ? `${prefix}_ADMIN=${admin}\n` : ''}`);
      } else {
        console.error(`discovery answered ${res.statusCode}: ${body}`);
        process.exit(1);
      }
    });
  });
  const retry = (error) => {
    if (attempt >= 50) {
      console.error(String(error));
      process.exit(1);
    }
    setTimeout(() => discovery(attempt + 1), 100);
  };
  request.on('timeout', () => request.destroy(new Error('timed out')));
  request.on('error', retry);
}

discovery(0);
