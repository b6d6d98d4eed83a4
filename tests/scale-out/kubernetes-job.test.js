// The batch's Kubernetes Indexed Job, read as kubectl would read it and checked against the
// Kubernetes API's own schema (the kubernetes-models package, offline), not only as YAML: a field
// of the wrong type, a quantity the API cannot read, a missing field or an action the API does
// not know fails here. (The schema lets unknown fields pass, so the tests below name the fields
// that matter.)

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { Job } from 'kubernetes-models/batch/v1/Job';
import { parseAllDocuments } from 'yaml';

const jobPath = new URL('../../packaging/scale-out/kubernetes/ardentcast-indexed-job.yaml',
                        import.meta.url);

function readJob() {
    const documents = parseAllDocuments(readFileSync(jobPath, 'utf8'));
    assert.equal(documents.length, 1, 'one document');
    assert.deepEqual(documents[0].errors, []);
    return documents[0].toJS();
}

test('the Job is valid for the Kubernetes API', () => {
    assert.doesNotThrow(() => new Job(readJob()).validate());
});

// Each mutation is a mistake the schema must catch, so a pass above means something.
test('the schema catches what a slip of the fingers would change', () => {
    const mutations = [
        ['a count as text', (job) => { job.spec.backoffLimitPerIndex = 'two'; }],
        ['an action the API does not know',
         (job) => { job.spec.podFailurePolicy.rules[0].action = 'FailEverything'; }],
        ['exit codes as text', (job) => { job.spec.podFailurePolicy.rules[0].onExitCodes.values = '3'; }],
        ['a rule without its action', (job) => { delete job.spec.podFailurePolicy.rules[0].action; }],
        ['a container without its name', (job) => { delete job.spec.template.spec.containers[0].name; }],
        ['a quantity the API cannot read',
         (job) => { job.spec.template.spec.containers[0].resources.requests.memory = 'lots'; }],
    ];
    for (const [name, mutate] of mutations) {
        const job = readJob();
        mutate(job);
        assert.throws(() => new Job(job).validate(), undefined, name);
    }
});

test('each index is retried alone, and a refused input fails its index at once', () => {
    const { spec } = readJob();
    assert.equal(spec.completionMode, 'Indexed');
    assert.equal(spec.backoffLimit, undefined, 'backoffLimit counts across every index');
    assert.ok(spec.backoffLimitPerIndex >= 1);
    assert.ok(spec.maxFailedIndexes >= 1 && spec.maxFailedIndexes < spec.completions);
    const container = spec.template.spec.containers[0];
    const failIndex = spec.podFailurePolicy.rules.filter((rule) => rule.action === 'FailIndex');
    assert.deepEqual(failIndex, [{
        action: 'FailIndex',
        onExitCodes: { containerName: container.name, operator: 'In', values: [3] },
    }]);
});

test('the requests fit a 2-core node and the limits lie above them', () => {
    const container = readJob().spec.template.spec.containers[0];
    const { requests, limits } = container.resources;
    assert.equal(requests.cpu, '1');
    assert.equal(requests.memory, '256Mi');
    const mebibytes = (text) => {
        const match = /^(\d+)(Mi|Gi)$/.exec(text);
        assert.ok(match, text);
        return Number(match[1]) * (match[2] === 'Gi' ? 1024 : 1);
    };
    assert.ok(mebibytes(limits.memory) > mebibytes(requests.memory));
    assert.ok(Number(limits.cpu) <= 2, 'no more than the node has');
});
